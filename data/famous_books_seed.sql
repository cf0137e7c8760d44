-- The seed comparison library installed with the program. Its works are added
-- with the comparison-library module; the table shape is fixed here.
CREATE TABLE IF NOT EXISTS famous_books (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    author TEXT DEFAULT '',
    source TEXT DEFAULT '',
    word_count INTEGER DEFAULT 0,
    analyses_json TEXT NOT NULL DEFAULT '{}',
    imported_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
