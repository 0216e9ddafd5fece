#pragma once
// One-time data repairs that run after the migrations at every open. Each is idempotent.
#include "core/store/store.hpp"

namespace tidewell_core::store {

// Turns the single AI connection of older versions into a profile with feature assignments.
Result<void> migrate_legacy_ai(Store& store);
// Fills the list-card image of articles stored before that column existed.
Result<void> backfill_article_images(Store& store);
// Marks the stored full texts of one news site for fetching again.
Result<void> repair_fulltext_cache(Store& store);

}  // namespace tidewell_core::store
