/*
 * XML.FDB - XML archive of the fiscal documents (Firebird 3, character set
 * WIN1252). Run by VelkorServiceRDW init on a freshly created, empty
 * database.
 *
 * One row per key: the 44-digit access key of a document, or the archive
 * key of an event (up to 54 characters). Written with
 *   UPDATE OR INSERT INTO XML (CHAVE,ARQUIVO) VALUES (:CHAVE,:ARQUIVO) MATCHING(CHAVE)
 * and read with
 *   SELECT ARQUIVO FROM XML WHERE CHAVE = key
 * CRIADO / ALTERADO are kept by a trigger. Comments hold no quote or
 * semicolon characters.
 */


/* ======================================================================
 * XML archive
 * ====================================================================== */

-- The bytes of the XML file exactly as read from disk, not compressed.
CREATE TABLE XML (
  CHAVE             VARCHAR(64) NOT NULL,
  ARQUIVO           BLOB SUB_TYPE BINARY,
  CRIADO            TIMESTAMP,
  ALTERADO          TIMESTAMP,
  CONSTRAINT PK_XML PRIMARY KEY (CHAVE)
);

SET TERM ^ ;
CREATE TRIGGER XML_BIU FOR XML ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
BEGIN
  IF (INSERTING) THEN
    NEW.CRIADO = COALESCE(NEW.CRIADO, CURRENT_TIMESTAMP);
  ELSE
    NEW.CRIADO = OLD.CRIADO;
  NEW.ALTERADO = CURRENT_TIMESTAMP;
END^
SET TERM ; ^

COMMIT;
