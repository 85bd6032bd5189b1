// What the accessibility checks share: axe-core run on the page as it stands, the contrast ratio of
// two colours as WCAG defines it, and a place in the build tree for the figures measured.
const fs = require('node:fs');
const path = require('node:path');
const { AxeBuilder } = require('@axe-core/playwright');

const outputDirectory = process.env.BROWSER_TEST_OUTPUT ?? path.join(__dirname, 'test-results');

// One line per violation, with the elements it names, so a failure reads without the report.
function describeViolations(results) {
  return results.violations.map((violation) => `${violation.id}: ${violation.help} (${
    violation.nodes.map((node) => node.target.join(' ')).join(', ')})`);
}

// The text contrasts axe measured: { target, ratio, foreground, background } per element that
// holds text (axe passes an empty field without a figure).
function textContrasts(results) {
  const rule = results.passes.find((pass) => pass.id === 'color-contrast');
  return (rule?.nodes ?? []).map((node) => {
    const data = node.any.find((check) => check.id === 'color-contrast')?.data ?? {};
    return {
      target: node.target.join(' '),
      ratio: data.contrastRatio,
      foreground: data.fgColor,
      background: data.bgColor,
    };
  }).filter((contrast) => typeof contrast.ratio === 'number');
}

// WCAG rules that axe ships as experimental and so leaves out unless asked: label in name (2.5.3),
// orientation (1.3.4), and the structure a paragraph or table cell must not fake (1.3.1).
const EXPERIMENTAL_WCAG_RULES = [
  'label-content-name-mismatch', 'css-orientation-lock', 'p-as-heading', 'table-fake-caption',
  'td-has-header',
];

// Runs every rule axe enables by default, and its experimental WCAG rules, on the page and answers
// { violations, contrasts }: violations as lines (empty when there is none), contrasts as
// textContrasts gives them.
async function runAxe(page) {
  const rules = Object.fromEntries(EXPERIMENTAL_WCAG_RULES.map((id) => [id, { enabled: true }]));
  const results = await new AxeBuilder({ page }).options({ rules }).analyze();
  return { violations: describeViolations(results), contrasts: textContrasts(results) };
}

// [r, g, b, alpha] of a computed CSS colour: "rgb(1, 2, 3)" or "rgba(1, 2, 3, 0.5)".
function parseColour(text) {
  const parts = text.match(/^rgba?\(([^)]*)\)$/)?.[1].split(/[\s,/]+/).filter(Boolean).map(Number);
  if (!parts || parts.length < 3 || parts.some(Number.isNaN)) {
    throw new Error(`not a computed colour: ${text}`);
  }
  return [parts[0], parts[1], parts[2], parts[3] ?? 1];
}

function relativeLuminance(colour) {
  const [red, green, blue] = parseColour(colour).slice(0, 3).map((channel) => {
    const value = channel / 255;
    return value <= 0.04045 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * red + 0.7152 * green + 0.0722 * blue;
}

// The WCAG contrast ratio of two opaque computed colours, rounded to two places.
function contrastRatio(first, second) {
  for (const colour of [first, second]) {
    if (parseColour(colour)[3] !== 1) throw new Error(`not an opaque colour: ${colour}`);
  }
  const [lighter, darker] = [relativeLuminance(first), relativeLuminance(second)]
    .sort((a, b) => b - a);
  return Math.round(((lighter + 0.05) / (darker + 0.05)) * 100) / 100;
}

// Keeps measured figures as JSON in the build tree, for people to read.
function keepFigures(name, figures) {
  const directory = path.join(outputDirectory, 'figures');
  fs.mkdirSync(directory, { recursive: true });
  fs.writeFileSync(path.join(directory, `${name}.json`), `${JSON.stringify(figures, null, 2)}\n`);
}

module.exports = { runAxe, contrastRatio, keepFigures };
