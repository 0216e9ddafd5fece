// The schema, as twenty forward migrations. Once a migration has shipped its text never changes: its SHA-384
// digest is stored in the ledger and checked at every open.
#include "core/store/migrations.hpp"

namespace tidewell_core::store {
namespace {

// The ids are plain INTEGER PRIMARY KEY without AUTOINCREMENT, so a deleted row's id can be given
// out again, which is why is_same_row compares more than the id. UNIQUE on url is the duplicate
// rule for subscriptions, and UNIQUE (feed_id, guid) lets two feeds carry the same guid but one
// feed only once.
constexpr const char* v1 = R"sql(
CREATE TABLE feeds (
  id INTEGER PRIMARY KEY,
  url TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL DEFAULT '',
  site_url TEXT NOT NULL DEFAULT '',
  etag TEXT,
  last_modified TEXT,
  refresh_interval INTEGER NOT NULL DEFAULT 1800,
  fail_count INTEGER NOT NULL DEFAULT 0,
  muted INTEGER NOT NULL DEFAULT 0,
  last_fetched_at INTEGER,
  created_at INTEGER NOT NULL
);
CREATE TABLE articles (
  id INTEGER PRIMARY KEY,
  feed_id INTEGER NOT NULL REFERENCES feeds(id) ON DELETE CASCADE,
  guid TEXT NOT NULL,
  link TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL DEFAULT '',
  author TEXT NOT NULL DEFAULT '',
  published_at INTEGER,
  content_html TEXT NOT NULL DEFAULT '',
  content_text TEXT NOT NULL DEFAULT '',
  summary TEXT NOT NULL DEFAULT '',
  read INTEGER NOT NULL DEFAULT 0,
  starred INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  UNIQUE (feed_id, guid)
);
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE INDEX idx_articles_feed_published ON articles (feed_id, published_at DESC);
CREATE INDEX idx_articles_read ON articles (read);
CREATE INDEX idx_articles_title ON articles (title);
)sql";

// The update trigger re-indexes only when an indexed column changed: marking articles read must not rewrite
// the index, or a bulk mark holds the write lock for seconds. The index's content is the same either way.
constexpr const char* v2 = R"sql(
CREATE VIRTUAL TABLE articles_fts USING fts5(
  title, content_text, content='articles', content_rowid='id', tokenize='trigram'
);
INSERT INTO articles_fts (articles_fts) VALUES ('rebuild');
CREATE TRIGGER articles_fts_ai AFTER INSERT ON articles BEGIN
  INSERT INTO articles_fts (rowid, title, content_text) VALUES (new.id, new.title, new.content_text);
END;
CREATE TRIGGER articles_fts_ad AFTER DELETE ON articles BEGIN
  INSERT INTO articles_fts (articles_fts, rowid, title, content_text)
  VALUES ('delete', old.id, old.title, old.content_text);
END;
CREATE TRIGGER articles_fts_au AFTER UPDATE ON articles
WHEN old.title IS NOT new.title OR old.content_text IS NOT new.content_text BEGIN
  INSERT INTO articles_fts (articles_fts, rowid, title, content_text)
  VALUES ('delete', old.id, old.title, old.content_text);
  INSERT INTO articles_fts (rowid, title, content_text) VALUES (new.id, new.title, new.content_text);
END;
)sql";

// A column added to a table that has rows needs a default if it is NOT NULL, so existing articles
// become unpinned here. The same holds for the later ADD COLUMN steps.
constexpr const char* v3 = R"sql(
CREATE TABLE rules (
  id INTEGER PRIMARY KEY,
  field TEXT NOT NULL,
  match_type TEXT NOT NULL,
  pattern TEXT NOT NULL,
  action TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  priority INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
ALTER TABLE articles ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0;
)sql";

// The cache key alone identifies an entry; kind and model are stored beside it and are not part of
// the primary key. ai_tag is nullable, so articles already stored simply have no tag.
constexpr const char* v4 = R"sql(
CREATE TABLE ai_cache (
  key TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  model TEXT NOT NULL,
  result TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
ALTER TABLE articles ADD COLUMN ai_tag TEXT;
)sql";

// Serves lookups by feed and read state together, such as the unread counts in list_feeds,
// list_books and list_folders.
constexpr const char* v5 = R"sql(
CREATE INDEX IF NOT EXISTS idx_articles_feed_read ON articles (feed_id, read);
)sql";

// The feature is the primary key, so each feature has at most one assignment, while one profile
// may serve several. Deleting a profile removes its assignments with it, so none is left pointing
// at a profile that is gone.
constexpr const char* v6 = R"sql(
CREATE TABLE ai_profiles (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  protocol TEXT NOT NULL,
  base_url TEXT NOT NULL DEFAULT '',
  api_key TEXT NOT NULL DEFAULT '',
  models TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL
);
CREATE TABLE ai_assignments (
  feature TEXT PRIMARY KEY,
  profile_id INTEGER NOT NULL REFERENCES ai_profiles(id) ON DELETE CASCADE,
  model TEXT NOT NULL
);
)sql";

// ON DELETE SET NULL is what lets delete_folder leave the feeds in place, outside any folder. The
// name is unique over the whole table, whatever a folder's kind, and create_folder_kind and
// rename_folder turn that violation into folder_exists.
constexpr const char* v7 = R"sql(
CREATE TABLE folders (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL
);
ALTER TABLE feeds ADD COLUMN folder_id INTEGER REFERENCES folders(id) ON DELETE SET NULL;
CREATE INDEX idx_feeds_folder ON feeds (folder_id);
)sql";

// Nullable, so articles stored before this step hold NULL here.
constexpr const char* v8 = R"sql(
ALTER TABLE articles ADD COLUMN image_url TEXT;
)sql";

// last_read_at is nullable because an unread article has no such time. The articles already marked
// read are filled in by the next migration.
constexpr const char* v9 = R"sql(
ALTER TABLE feeds ADD COLUMN icon TEXT;
ALTER TABLE articles ADD COLUMN last_read_at INTEGER;
CREATE INDEX idx_articles_last_read ON articles (last_read_at);
)sql";

// Gives articles read before the column existed an approximate time: the publication date, or the
// time of the migration for undated ones. A read article published at 1700000000 gets 1700000000.
// Unread articles keep NULL, and a time already recorded is not overwritten.
constexpr const char* v10 = R"sql(
UPDATE articles SET last_read_at = COALESCE(published_at, CAST(strftime('%s', 'now') AS INTEGER))
WHERE read = 1 AND last_read_at IS NULL;
)sql";

// Both columns lead the ordering: list_folders puts pinned folders first, and list_feeds puts
// pinned feeds right after the system ones.
constexpr const char* v11 = R"sql(
ALTER TABLE feeds ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0;
ALTER TABLE folders ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0;
)sql";

// Existing feeds start on 'summary', one of the three modes that set_feed_parse_mode accepts, and
// existing articles start as not fetched.
constexpr const char* v12 = R"sql(
ALTER TABLE feeds ADD COLUMN parse_mode TEXT NOT NULL DEFAULT 'summary';
ALTER TABLE articles ADD COLUMN fulltext_fetched INTEGER NOT NULL DEFAULT 0;
)sql";

// NULL in image_preview means that the feed has no choice of its own, which is what
// set_feed_image_preview writes for an empty optional.
constexpr const char* v13 = R"sql(
ALTER TABLE articles ADD COLUMN image_header TEXT;
ALTER TABLE feeds ADD COLUMN image_preview TEXT;
)sql";

// A digest need not belong to one feed, so feed_id is nullable. The title is a copy made when the
// digest is saved and does not follow a later rename. expires_at is NULL for a digest that is
// kept, and the cleanup in list_digests skips such rows. Deleting a feed deletes its digests, kept
// ones included.
constexpr const char* v14 = R"sql(
CREATE TABLE digests (
  id INTEGER PRIMARY KEY,
  feed_id INTEGER REFERENCES feeds(id) ON DELETE CASCADE,
  feed_title TEXT NOT NULL DEFAULT '',
  range_hours INTEGER NOT NULL,
  content TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER,
  keep_forever INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_digests_created_at ON digests (created_at DESC);
)sql";

constexpr const char* v15 = R"sql(
ALTER TABLE feeds ADD COLUMN media_proxy INTEGER NOT NULL DEFAULT 0;
)sql";

// One result per article, kind and language. The key columns are NOT NULL because SQLite treats
// NULLs in a key as distinct, which would let the same result be stored twice.
constexpr const char* v16 = R"sql(
CREATE TABLE article_ai_results (
  article_id INTEGER NOT NULL REFERENCES articles(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  lang TEXT NOT NULL DEFAULT '',
  result TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (article_id, kind, lang)
);
)sql";

// All feeds start at 0, so until set_feed_order has run the custom order falls back on the id.
constexpr const char* v17 = R"sql(
ALTER TABLE feeds ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0;
)sql";

// Every existing folder becomes a 'feed' folder here, those that hold books too; the next
// migration corrects them. Marks are deleted with their article, and the index on article_id
// serves both that and list_marks.
constexpr const char* v18 = R"sql(
ALTER TABLE folders ADD COLUMN kind TEXT NOT NULL DEFAULT 'feed';
ALTER TABLE feeds ADD COLUMN favorite INTEGER NOT NULL DEFAULT 0;
CREATE TABLE marks (
  id INTEGER PRIMARY KEY,
  article_id INTEGER NOT NULL REFERENCES articles(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  color TEXT NOT NULL DEFAULT '#ffd54f',
  style TEXT NOT NULL DEFAULT 'marker',
  note TEXT NOT NULL DEFAULT '',
  start_path TEXT NOT NULL,
  start_offset INTEGER NOT NULL,
  end_path TEXT NOT NULL,
  end_offset INTEGER NOT NULL,
  quote TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX idx_marks_article ON marks (article_id);
)sql";

// A folder becomes a book folder if it holds at least one book and nothing else. One with two
// books changes; one with a book and a web feed stays 'feed', as does an empty folder, for which
// the EXISTS fails.
constexpr const char* v19 = R"sql(
UPDATE folders SET kind = 'book'
WHERE kind = 'feed'
  AND EXISTS (SELECT 1 FROM feeds f WHERE f.folder_id = folders.id AND f.url LIKE 'ebook://%')
  AND NOT EXISTS (SELECT 1 FROM feeds f WHERE f.folder_id = folders.id AND f.url NOT LIKE 'ebook://%');
)sql";

// The account_* tables tie a service's ids to local rows. UNIQUE on feed_id, article_id and
// folder_id means that a local row mirrors one remote item at most. A pending state needs its
// account_articles row and goes with it, and the primary key keeps one value per article and
// field. On feeds and folders a NULL account_id means local, the test that rewrite_feed_url_port
// and require_local_folder use, and deleting an account deletes the feeds and folders it owns.
constexpr const char* v20 = R"sql(
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  endpoint TEXT NOT NULL,
  username TEXT NOT NULL DEFAULT '',
  credential TEXT NOT NULL DEFAULT '',
  last_synced_at INTEGER,
  last_error TEXT,
  created_at INTEGER NOT NULL
);
CREATE TABLE account_feeds (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  remote_id TEXT NOT NULL,
  feed_id INTEGER NOT NULL UNIQUE REFERENCES feeds(id) ON DELETE CASCADE,
  remote_url TEXT NOT NULL,
  group_name TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (account_id, remote_id)
);
CREATE TABLE account_articles (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  remote_id TEXT NOT NULL,
  article_id INTEGER NOT NULL UNIQUE REFERENCES articles(id) ON DELETE CASCADE,
  PRIMARY KEY (account_id, remote_id)
);
CREATE TABLE account_pending_states (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  remote_id TEXT NOT NULL,
  field TEXT NOT NULL CHECK (field IN ('read', 'starred')),
  value INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (account_id, remote_id, field),
  FOREIGN KEY (account_id, remote_id) REFERENCES account_articles(account_id, remote_id) ON DELETE CASCADE
);
CREATE TABLE account_folders (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  remote_name TEXT NOT NULL,
  folder_id INTEGER NOT NULL UNIQUE REFERENCES folders(id) ON DELETE CASCADE,
  PRIMARY KEY (account_id, remote_name)
);
ALTER TABLE feeds ADD COLUMN account_id INTEGER REFERENCES accounts(id) ON DELETE CASCADE;
ALTER TABLE feeds ADD COLUMN is_system INTEGER NOT NULL DEFAULT 0;
ALTER TABLE folders ADD COLUMN account_id INTEGER REFERENCES accounts(id) ON DELETE CASCADE;
CREATE INDEX feeds_account ON feeds (account_id);
ALTER TABLE accounts ADD COLUMN sync_cursor TEXT NOT NULL DEFAULT '';
)sql";

}  // namespace

// Ties each text to its number and name, in ascending order, and returns one shared list that is
// built on the first call. The order matters, since steps build on earlier ones: 10 fills a column
// that 9 adds, and 19 reads folder_id from 7 and sets kind from 18. A new step goes at the end
// with the next number.
const std::vector<Migration>& migrations() {
  static const std::vector<Migration> all = {
      {1, "init", v1},
      {2, "fts", v2},
      {3, "rules", v3},
      {4, "ai", v4},
      {5, "feed read index", v5},
      {6, "ai profiles", v6},
      {7, "folders", v7},
      {8, "article image", v8},
      {9, "feed icon reading history", v9},
      {10, "backfill last read at", v10},
      {11, "pin", v11},
      {12, "parse mode", v12},
      {13, "image preview", v13},
      {14, "digests", v14},
      {15, "media proxy", v15},
      {16, "article ai results", v16},
      {17, "feed sort", v17},
      {18, "books marks", v18},
      {19, "folder kind backfill", v19},
      {20, "accounts", v20},
  };
  return all;
}

}  // namespace tidewell_core::store
