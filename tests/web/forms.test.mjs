// The habit form and the screens around it, in a DOM: what is typed survives
// redraws, a double click adds one habit and ticks nothing, and a habit that
// could never be due (or has no name) is refused with a reason.
import { test } from "node:test";
import assert from "node:assert/strict";
import { $, click, openPage, settle, title, type } from "./page.mjs";
import { answers } from "./fake-native.mjs";

const { store } = await openPage("/today");
const nav = window.norvaneApp.navigate;

test("a double click on Add habit adds it once and does not tick it", async () => {
  nav("/habits/new");
  type($("#habit-name"), "Read");
  const add = $("#habit-save");
  click(add, 1);               // the first click submits and the form goes
  click(add, 2);               // a second submit while the first is saving
  await settle();
  assert.equal(title(), "Today · 0 of 1 done");
  // The second click of the double click lands on the new row that took the button's place.
  const box = document.querySelector(".habit input[type=checkbox]");
  click(box, 2);
  await settle();
  assert.equal(store.data.habits.length, 1, "one habit, not two");
  assert.equal(title(), "Today · 0 of 1 done", "the landing click ticked nothing");
  click(box, 1);
  await settle();
  assert.equal(title(), "Today · 1 of 1 done", "a single click still ticks");
});

test("redraws keep what is typed in an open form, its focus and caret", async () => {
  nav("/habits/new");
  const name = $("#habit-name");
  type(name, "Walk the d");
  name.setSelectionRange(4, 4);
  click($("#day6"));            // Saturday off
  click($("#reminder-set"));    // a reminder time opened
  $("#reminder-time").value = "07:15";
  name.focus();
  name.setSelectionRange(4, 4);
  // What an answered notification, a blocking event or midnight does: draw again.
  window.norvaneApp.render();
  store.save();
  await settle();
  assert.equal($("#habit-name").value, "Walk the d");
  assert.equal(document.activeElement, $("#habit-name"), "the focus stays in the name");
  assert.equal($("#habit-name").selectionStart, 4, "and so does the caret");
  assert.equal($("#day6").checked, false, "the unticked day stays unticked");
  assert.equal($("#reminder-time").value, "07:15", "the opened reminder and its time stay");
});

test("changing a Focus number and pressing Tab keeps the focus on the next field", async () => {
  nav("/focus");
  const work = $("#plan-work"), next = $("#plan-rest");
  work.focus();
  work.value = "30";
  // Tab: the field's change is handled first, then the focus moves on to
  // the field that followed it when the key was pressed.
  work.dispatchEvent(new window.Event("change", { bubbles: true }));
  next.focus();
  await settle(20);
  assert.equal(store.data.focus.work, 30);
  assert.equal(document.activeElement && document.activeElement.id, "plan-rest");
});

test("a habit due on no day, a name of spaces, or no name at all is refused with a reason", async () => {
  const cases = [
    { name: "   ", days: true, want: /more than spaces/ },
    { name: "", days: true, want: /Give the habit a name/ },
    { name: "Nap", days: false, want: /at least one day/ },
  ];
  for (const c of cases) {
    nav("/today");
    nav("/habits/new");
    type($("#habit-name"), c.name);
    if (!c.days) for (const box of document.querySelectorAll(".days input")) box.checked = false;
    const before = store.data.habits.length;
    click($("#habit-save"));
    await settle();
    assert.equal(store.data.habits.length, before, `"${c.name}" is not added`);
    assert.equal(title(), "New Habit");
    const error = $("#habit-error");
    assert.ok(!error.hidden && c.want.test(error.textContent), `${JSON.stringify(c.name)}: ${error.textContent}`);
  }
  // "N times a week" needs no weekday.
  for (const box of document.querySelectorAll(".days input")) box.checked = false;
  $("#kind-weekly").checked = true;
  $("#per-week").value = "2";
  type($("#habit-name"), "Swim");
  click($("#habit-save"));
  await settle();
  const swim = store.data.habits.find((h) => h.name === "Swim");
  assert.equal(swim && swim.perWeek, 2);
});

test("an empty reminder says No reminder; a set one can be cleared", async () => {
  nav("/habits/new");
  assert.equal($("#reminder-time"), null, "no time field that looks set");
  assert.equal($("#reminder-none").textContent, "No reminder");
  click($("#reminder-set"));
  assert.ok($("#reminder-time"));
  click($("#reminder-clear"));
  assert.equal($("#reminder-time"), null);
  assert.equal($("#reminder-none").textContent, "No reminder");
});

test("choosing apps and sites for a habit keeps its unsaved name and days", async () => {
  const habit = store.data.habits[0];
  nav("/habits/" + habit.id);
  type($("#habit-name"), "Read more");
  click($("#day3"));
  const wednesday = $("#day3").checked;
  answers["ScreenTime.pickGroup"] = { sessionOn: false, allowed: { apps: 0 }, groups: [{ id: "group-" + habit.id, name: "Read", apps: 2, sites: 1 }],
                                      habitGroups: {}, sitesOn: false, siteMode: "blacklist", blacklist: 0, whitelist: 0 };
  click($("#pick-group"));
  await settle(20);
  assert.equal(habit.groupId, "group-" + habit.id, "the group is linked");
  assert.equal($("#habit-name").value, "Read more", "the typed name is still there");
  assert.equal($("#day3").checked, wednesday);
  assert.equal(habit.name, "Read", "and nothing was saved without Save");
});

test("a redraw right after arriving on a screen keeps the focus on its heading, so Tab goes on from there", async () => {
  nav("/today");
  nav("/habits");
  assert.equal(document.activeElement.tagName, "H1");
  window.norvaneApp.render();
  assert.equal(document.activeElement.tagName, "H1", "not dropped to the top of the page");
});
