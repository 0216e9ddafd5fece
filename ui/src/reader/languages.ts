export const targetLanguages = ["zh", "en", "fr", "ru", "es", "ar", "ja", "ko", "bo"] as const;
export type TargetLang = (typeof targetLanguages)[number];
