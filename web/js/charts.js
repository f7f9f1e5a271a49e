// Small bar charts drawn as SVG by the page: one bar per value, a label
// under every few bars, the values in the chart's own text for screen readers.
const NS = "http://www.w3.org/2000/svg";
const el = (tag, attrs, ...children) => {
  const node = document.createElementNS(NS, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  for (const child of children) node.append(child);
  return node;
};

// values: [{ label, value, text }]; max: the top of the scale (at least the largest value).
export function bars(values, { title, max, height = 90, labelEvery = 1 } = {}) {
  const top = Math.max(max || 0, ...values.map((v) => v.value), 1);
  // A fixed width scaled as a whole, so the labels keep their shape.
  const width = 400;
  const bw = width / values.length;
  const plot = height - 18;
  const svg = el("svg", { class: "chart", viewBox: `0 0 ${width} ${height}`, role: "img", "aria-label": title });
  svg.append(el("title", {}, `${title}: ${values.map((v) => `${v.label} ${v.text ?? v.value}`).join(", ")}`));
  svg.append(el("line", { x1: 0, x2: width, y1: plot + 0.5, y2: plot + 0.5, class: "axis" }));
  values.forEach((v, i) => {
    const barH = Math.round((v.value / top) * (plot - 4));
    svg.append(el("rect", { x: i * bw + 2, y: plot - barH, width: Math.max(2, bw - 4), height: barH, rx: 2, class: "bar" },
      el("title", {}, `${v.label}: ${v.text ?? v.value}`)));
    if (i % labelEvery === 0) svg.append(el("text", { x: i * bw + bw / 2, y: height - 4, "text-anchor": "middle", class: "tick" }, v.label));
  });
  return svg;
}
