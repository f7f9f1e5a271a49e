// Points: what the toolbar's balance counts, and what earned it lately.
import { h, section } from "../ui.js";
import { data } from "../store.js";
import { formatDate } from "../dates.js";

export const title = () => "Points";
const when = (at) => formatDate(new Date(at), { weekday: "short", day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });

export const render = () => h("div", {},
  h("header", { class: "page-head" }, h("h1", {}, "Points")),
  h("section", { class: "card center" }, h("p", { class: "big" }, `${data.points} pts`),
    h("p", { class: "hint" }, "10 points for every habit done, 25 for every focus round finished.")),
  section("What earned them",
    data.pointsLog.length
      ? h("ul", { class: "list" }, data.pointsLog.slice(-30).reverse().map((entry) => h("li", {},
          h("span", {}, entry.why), h("span", { class: "hint" }, when(entry.at)),
          h("span", { class: entry.points < 0 ? "minus" : "plus" }, `${entry.points > 0 ? "+" : ""}${entry.points}`))))
      : h("p", { class: "hint" }, "Tick a habit or finish a focus round to earn your first points.")));
