// Reading the service's JSON defensively: a missing or mistyped member counts as empty.

export function listOf(value) {
  return Array.isArray(value) ? value : [];
}

export function textOf(value) {
  return typeof value === "string" ? value : "";
}

export function numberOf(value) {
  return Number.isFinite(value) ? value : 0;
}

export function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

export function iconGlyph(iconName) {
  if (iconName === "tv.fill") return "📺";
  if (iconName === "laptopcomputer") return "💻";
  return "🖥";
}
