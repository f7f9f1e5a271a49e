// The blocked page, shown by the companion when there is no product site:
// the site, why it is blocked, and the way back or through. "Allow" goes to
// the product site's own allow address in this tab, where Norvane sees it,
// lets the site through and sends the tab back where it was.
"use strict";
const api = globalThis.browser ?? globalThis.chrome;
const query = new URLSearchParams(location.search);
const site = query.get("site") || "";
const reasons = {
  group: "It belongs to a habit group that is blocking now.",
  blacklist: "It is on your list of blocked sites.",
  whitelist: "Only the sites on your allowed list are open now.",
};
const by = query.get("by") || "";
document.getElementById("site").textContent = site || "This site";
document.getElementById("reason").textContent = reasons[by] || (by ? "Blocked (" + by + ")." : "");
document.title = (site || "Site") + " is blocked";

document.getElementById("back").addEventListener("click", () => {
  api.runtime.sendMessage({ type: "show" });
});
const allow = document.getElementById("allow");
allow.disabled = !site;
document.getElementById("back").focus();  // the safe choice is the one Enter takes
allow.addEventListener("click", async () => {
  // The companion lets Norvane hear this tab's allow address only after this.
  try {
    await api.runtime.sendMessage({ type: "allow", site });
  } catch (error) {
    // Without the companion's word the address is reported without its allow.
  }
  const target = new URL("https://" + globalThis.norvaneConfig.productSiteHost + "/blocked");
  target.searchParams.set("allow", "1");
  target.searchParams.set("site", site);
  location.assign(target.href);
});
