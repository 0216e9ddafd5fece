import type { AiAssignment, PublicProfile } from "../api/types";

// An assignment travels through the drop-down as "{profile id}|{model}"; a model id may itself contain "|".

export function encodeChoice(profileId: number, model: string): string {
  return `${profileId}|${model}`;
}

export function splitChoice(value: string): { profileId: number; model: string } | null {
  const at = value.indexOf("|");
  if (at <= 0) return null;
  const profileId = Number(value.slice(0, at));
  const model = value.slice(at + 1);
  return Number.isInteger(profileId) && model ? { profileId, model } : null;
}

export function assignmentMap(list: AiAssignment[]): Record<string, string> {
  const map: Record<string, string> = {};
  for (const a of list) map[a.feature] = encodeChoice(a.profile_id, a.model);
  return map;
}

/**
 * Every model of every profile, profiles in list order. An assigned model that its profile no longer lists is
 * not offered, so its row reads "not set" until another model is chosen.
 */
export function assignmentOptions(profiles: PublicProfile[]): { value: string; label: string }[] {
  return profiles.flatMap((p) => p.models.map((m) => ({ value: encodeChoice(p.id, m), label: `${p.name} · ${m}` })));
}

/** The speech model choices: the profile's distinct models, with the current one first when it is not among them. */
export function speechModelOptions(models: string[], current: string): string[] {
  const distinct = [...new Set(models)];
  return current && !distinct.includes(current) ? [current, ...distinct] : distinct;
}
