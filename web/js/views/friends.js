// Friends: accountability without an account. The page writes a summary of
// the week that the user sends to a friend through their own mail client
// (a mailto: address the native side opens); nothing leaves the machine
// otherwise.
import { h, section } from "../ui.js";
import { activeHabits, data, save } from "../store.js";
import { dayKey, doneInWeek, formatDate, isDue, scheduleText, streak, streakUnit, weekOf } from "../dates.js";

export const title = () => "Friends";

export function weeklySummary(today = new Date()) {
  const week = weekOf(today).filter((d) => dayKey(d) <= dayKey(today));
  const lines = activeHabits().map((habit) => {
    const done = doneInWeek(habit, data.history, today);
    const due = habit.perWeek || week.filter((d) => isDue(habit, d)).length;
    const run = streak(habit, data.history, today);
    return `- ${habit.name} (${scheduleText(habit)}): ${done} of ${due} done${run ? `, ${run} ${streakUnit(habit)}${run === 1 ? "" : "s"} in a row` : ""}`;
  });
  const minutes = week.reduce((sum, d) => sum + (data.focusLog[dayKey(d)] || 0), 0);
  const from = formatDate(week[0], { day: "numeric", month: "long" });
  return {
    subject: `My week with Norvane (from ${from})`,
    body: [`This week so far:`, ...lines, ``, `Focus: ${minutes} minutes.`, ``, `Keep me honest!`].join("\n"),
  };
}

export const mailto = (to, { subject, body }) =>
  `mailto:${encodeURIComponent(to.trim())}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;

export function render() {
  const summary = weeklySummary();
  const address = h("input", { id: "friend-address", type: "email", value: data.settings.friend || "", autocomplete: "email",
    placeholder: "friend@example.org", onchange: (e) => { data.settings.friend = e.target.value.trim(); save(); } });
  return h("div", {},
    h("header", { class: "page-head" }, h("h1", {}, "Friends"),
      h("p", { class: "sub" }, "Tell someone how your week went; it helps to be asked.")),
    h("form", { class: "card", "aria-labelledby": "friend-h", onsubmit: (e) => {
      e.preventDefault();
      location.href = mailto(address.value, summary);
    } },
      h("h2", { id: "friend-h" }, "Weekly summary"),
      h("label", { class: "field", for: "friend-address" }, h("span", {}, "Friend's address"), address),
      h("pre", { class: "summary", id: "summary", tabindex: "0", "aria-label": "The summary" }, `${summary.subject}\n\n${summary.body}`),
      h("p", { class: "hint" }, "Your mail program opens with this message; nothing is sent until you send it there."),
      h("div", { class: "actions" }, h("button", { class: "primary", type: "submit", id: "send-summary" }, "Write the email…"))),
    activeHabits().length ? null : section("Nothing to tell yet", h("p", { class: "hint" }, "Add a habit first.")));
}
