#include <fmt/format.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/store/migrations.hpp"
#include "core/store/repairs.hpp"
#include "core/store/schema.hpp"
#include "core/store/store.hpp"
#include "platform/crypto/digest.hpp"

namespace tidewell_core::store {
namespace {

using platform::sql::Connection;
using platform::sql::Row;

Error migrate_error(std::string description) { return Error::migrate(std::move(description)); }

// Another instance may be starting on the same file and migrating it. Each step takes the write lock before it
// reads the ledger, and waits as long as a large database's migration can take, so that the later instance finds
// the work done instead of doing it twice.
constexpr std::chrono::minutes migration_wait{15};

// Takes the write lock, makes sure the ledger exists and checks it against the embedded migrations. Gives the
// first migration still to apply with the transaction left open for it, or none with the transaction ended.
Result<const Migration*> begin_next_migration(Connection& c) {
  if (auto b = c.exec("BEGIN IMMEDIATE"); !b) return platform::unexpected(migrate_error(b.error().message));
  auto stop = [&](std::string why) {
    (void)c.exec("ROLLBACK");
    return platform::unexpected(migrate_error(std::move(why)));
  };
  auto ledger = c.exec(
      "CREATE TABLE IF NOT EXISTS schema_migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL, "
      "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, checksum BLOB NOT NULL, "
      "execution_time BIGINT NOT NULL)");
  if (!ledger) return stop(ledger.error().message);

  std::optional<int64_t> dirty;
  std::vector<std::pair<int64_t, std::string>> applied;
  auto read = c.query("SELECT version, checksum, success FROM schema_migrations ORDER BY version", [&](Row& r) {
    if (r.integer(2) == 0 && !dirty) dirty = r.integer(0);
    applied.emplace_back(r.integer(0), r.text(1));
  });
  if (!read) return stop(read.error().message);
  if (dirty)
    return stop(fmt::format("migration {} was partially applied; repair the database and remove its ledger row by hand",
                            *dirty));

  const auto& embedded = migrations();
  for (const auto& [version, checksum] : applied) {
    bool known = false;
    for (const auto& m : embedded) known = known || m.version == version;
    if (!known)
      return stop(
          fmt::format("migration {} was previously applied but is missing in the resolved migrations", version));
  }
  for (const auto& m : embedded) {
    const std::string* stored = nullptr;
    for (const auto& [version, checksum] : applied)
      if (version == m.version) stored = &checksum;
    if (!stored) return &m;
    if (*stored != platform::crypto::sha384(m.sql))
      return stop(fmt::format("migration {} was previously applied but has been modified", m.version));
  }
  if (auto e = c.exec("COMMIT"); !e) return stop(e.error().message);
  return nullptr;
}

Result<void> apply_migrations(Connection& c) {
  for (;;) {
    auto started = std::chrono::steady_clock::now();
    QM_TRY(const Migration* next, begin_next_migration(c));
    if (!next) return {};
    const Migration& m = *next;
    auto failed = [&](const std::string& why) {
      (void)c.exec("ROLLBACK");
      return platform::unexpected(migrate_error(fmt::format("while executing migration {}: {}", m.version, why)));
    };
    if (auto e = c.exec(m.sql); !e) return failed(e.error().message);
    auto row = c.execute(
        "INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
        "VALUES (?, ?, TRUE, ?, -1)",
        m.version, m.description, platform::sql::Blob{platform::crypto::sha384(m.sql)});
    if (!row) return failed(row.error().message);
    if (auto e = c.exec("COMMIT"); !e) return failed(e.error().message);
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
    auto timed = c.execute("UPDATE schema_migrations SET execution_time = ? WHERE version = ?",
                           static_cast<int64_t>(elapsed.count()), m.version);
    if (!timed) return platform::unexpected(migrate_error(timed.error().message));
  }
}

Result<void> run_migrations(Connection& c) {
  c.set_busy_timeout(migration_wait);
  auto done = apply_migrations(c);
  c.set_busy_timeout(platform::sql::PoolOptions{}.busy_timeout);
  return done;
}

// What a database holds: each table with its columns, and the statement that made each table, index, trigger and
// view, by name. A shadow table that the full-text module keeps for itself is made by the database engine, in the
// words of its own version, so only its columns count.
struct Schema {
  std::vector<std::pair<std::string, std::vector<std::string>>> tables;
  struct Object {
    std::string type;
    std::string sql;
  };
  std::map<std::string, Object> objects;
};

platform::sql::Result<Schema> read_schema(Connection& c) {
  Schema schema;
  auto tables = c.query(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name", [&](Row& r) {
        schema.tables.push_back({r.text(0), {}});
      });
  if (!tables) return platform::unexpected(tables.error());
  for (auto& [table, columns] : schema.tables) {
    auto read = c.query(
        "SELECT name FROM pragma_table_info(?) ORDER BY cid",
        [&, &columns = columns](Row& r) { columns.push_back(r.text(0)); }, table);
    if (!read) return platform::unexpected(read.error());
  }
  auto objects = c.query(
      "SELECT m.type, m.name, m.sql FROM sqlite_master m WHERE m.name NOT LIKE 'sqlite_%' AND m.sql IS NOT NULL "
      "AND NOT EXISTS (SELECT 1 FROM pragma_table_list t WHERE t.schema = 'main' AND t.name = m.name "
      "AND t.type = 'shadow')",
      [&](Row& r) {
        schema.objects[r.text(1)] = {r.text(0), r.text(2)};
      });
  if (!objects) return platform::unexpected(objects.error());
  return schema;
}

// The schema that this version's migrations make, read once from a database built by them in memory.
Result<Schema> reference_schema() {
  static std::mutex mutex;
  static std::optional<Schema> built;
  std::lock_guard lock(mutex);
  if (built) return *built;
  auto c = Connection::open(":memory:", std::chrono::milliseconds(5000));
  if (!c) return platform::unexpected(db_error(c.error()));
  for (const auto& m : migrations())
    if (auto e = (*c)->exec(m.sql); !e) return platform::unexpected(migrate_error(e.error().message));
  auto schema = read_schema(**c);
  if (!schema) return platform::unexpected(db_error(schema.error()));
  built = std::move(*schema);
  return *built;
}

std::string_view kind_word(std::string_view type) {
  if (type == "table") return "表";
  if (type == "index") return "索引";
  if (type == "trigger") return "触发器";
  if (type == "view") return "视图";
  return type;
}

}  // namespace

Result<void> check_schema(const Store& store) {
  QM_TRY(Schema expected, reference_schema());
  return store.read<void>([&](Connection& c) -> platform::sql::Result<void> {
    auto actual = read_schema(c);
    if (!actual) return platform::unexpected(actual.error());
    std::map<std::string, std::set<std::string>> have;
    for (auto& [table, columns] : actual->tables) have[table].insert(columns.begin(), columns.end());
    auto missing = [](std::string what) { return platform::unexpected(platform::sql::Failure{std::move(what), 0}); };
    for (const auto& [table, columns] : expected.tables) {
      auto found = have.find(table);
      if (found == have.end()) return missing(fmt::format("缺少表 {}", table));
      for (const auto& column : columns)
        if (!found->second.count(column)) return missing(fmt::format("表 {} 缺少列 {}", table, column));
    }
    // The columns alone do not make a table: a constraint left out (a unique address) or put in (a column that
    // must be filled, a check that fails) breaks the statements that rely on it, and a trigger runs beside every
    // write. Each table, index, trigger and view of this version must stand as its migrations made it, and no
    // index or trigger may be there that they do not make.
    for (const auto& [name, object] : expected.objects) {
      auto found = actual->objects.find(name);
      if (found == actual->objects.end() || found->second.type != object.type)
        return missing(fmt::format("缺少{} {}", kind_word(object.type), name));
      if (found->second.sql != object.sql)
        return missing(fmt::format("{} {} 的定义与本版本不同", kind_word(object.type), name));
    }
    for (const auto& [name, object] : actual->objects)
      if ((object.type == "index" || object.type == "trigger") && !expected.objects.count(name))
        return missing(fmt::format("多出{} {}", kind_word(object.type), name));
    return {};
  });
}

Result<Store> Store::open(const std::filesystem::path& path, std::shared_ptr<platform::secrets::Sealer> sealer) {
  auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return platform::unexpected(Error::io(ec.message()));
  }
  platform::sql::PoolOptions options;
  options.path = path;
  auto pool = std::make_shared<platform::sql::Pool>(options);
  {
    auto first = pool->acquire();
    if (!first) return platform::unexpected(db_error(first.error()));
  }
  Store store(std::move(pool), std::move(sealer));
  QM_CHECK(store.init());
  return store;
}

Result<void> Store::init() {
  {
    auto lease = pool_->acquire();
    if (!lease) return platform::unexpected(db_error(lease.error()));
    QM_CHECK(run_migrations(**lease));
  }
  QM_CHECK(migrate_legacy_ai(*this));
  QM_CHECK(backfill_article_images(*this));
  QM_CHECK(repair_fulltext_cache(*this));
  return {};
}

}  // namespace tidewell_core::store
