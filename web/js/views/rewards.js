// Points: what the toolbar's balance counts.
import { h, section } from "../ui.js";
import { data } from "../store.js";

export const title = () => "Points";
export const render = () => h("div", {},
  h("header", { class: "page-head" }, h("h1", {}, "Points")),
  h("section", { class: "card center" }, h("p", { class: "big" }, `${data.points} pts`),
    h("p", { class: "hint" }, "10 points for every habit done, 25 for every focus round finished.")));
