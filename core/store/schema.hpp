#pragma once
// Whether a database that says it is at this version also has the tables it needs.
#include "core/store/store.hpp"

namespace tidewell_core::store {

// Each table, index, trigger and view that this version's migrations make must be there as they made it, with every
// column, and no index or trigger of anyone else's beside them. A ledger that records every migration proves less:
// a database put together elsewhere can carry it beside a narrower table, a table without its unique address or a
// trigger that refuses every write, each of which fails only at the first statement that meets it. Data from
// outside (a backup) is held to this before it is taken.
Result<void> check_schema(const Store& store);

}  // namespace tidewell_core::store
