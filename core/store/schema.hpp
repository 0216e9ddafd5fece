#pragma once
// Whether a database that says it is at this version also has the tables it needs.
#include "core/store/store.hpp"

namespace tidewell_core::store {

// Each table that this version's migrations make must be there with every column they give it; more is allowed.
// A ledger that records every migration proves less: a database put together elsewhere can carry it beside a
// narrower table, which fails only at the first statement that needs the column. Data from outside (a backup)
// is held to this before it is taken.
Result<void> check_schema(const Store& store);

}  // namespace tidewell_core::store
