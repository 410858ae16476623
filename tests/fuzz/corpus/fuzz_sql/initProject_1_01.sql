-- Brindle project database, schema 1.01.
--
-- Brings a project database of schema 1.0 up to 1.01 in place. The script runner wraps it in
-- one transaction: when a statement fails, the database stays exactly as it was.
--
-- Schema 1.0 kept ProjectStructure (id, parentId, type, name, extension, content) and removed
-- items for good. Schema 1.01 marks removed items instead (deleted), records when an item last
-- changed (modified, kept by a trigger), and indexes the columns that the path lookups search,
-- one folder level at a time.

CREATE TABLE IF NOT EXISTS ProjectStructure (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parentId INTEGER NOT NULL DEFAULT -1,  -- -1 at the project root
  type INTEGER NOT NULL DEFAULT 0,       -- 0 for a folder, anything else for a file
  name TEXT NOT NULL,                    -- without the extension
  extension TEXT,                        -- without the dot; NULL when there is none
  content BLOB
);

ALTER TABLE ProjectStructure ADD COLUMN deleted INTEGER;  -- NULL while the item exists
ALTER TABLE ProjectStructure ADD COLUMN modified REAL;    -- Julian day
UPDATE ProjectStructure SET modified = julianday('now');

CREATE INDEX IF NOT EXISTS ProjectStructureByPath
  ON ProjectStructure (parentId, name, extension);

CREATE TRIGGER IF NOT EXISTS ProjectStructureModified
AFTER UPDATE OF parentId, type, name, extension, content, deleted ON ProjectStructure
FOR EACH ROW
BEGIN
  UPDATE ProjectStructure SET modified = julianday('now') WHERE id = NEW.id;
END;

-- The configuration is rebuilt so that it can never hold a second row.
CREATE TABLE ProjectConfiguration_1_01 (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  schemaVersion REAL NOT NULL,
  startId INTEGER NOT NULL DEFAULT -1,   -- id of the item that runs first
  defaultCloudSystemId
);
INSERT INTO ProjectConfiguration_1_01 (id, schemaVersion, startId, defaultCloudSystemId)
  SELECT 1, 1.01, coalesce(startId, -1), defaultCloudSystemId FROM ProjectConfiguration;
DROP TABLE ProjectConfiguration;
ALTER TABLE ProjectConfiguration_1_01 RENAME TO ProjectConfiguration;
