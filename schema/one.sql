/*
 * ONE.FDB - secondary database of the suite (Firebird 3, character set
 * WIN1252): data not tied to one company, such as the register of phone
 * numbers and their WhatsApp checks. Run by VelkorServiceRDW init on a
 * freshly created, empty database.
 *
 * Conventions as in the main database: keys from a generator through a
 * BEFORE INSERT trigger when sent NULL or negative, CRIADO / ALTERADO kept
 * by triggers. Comments hold no quote or semicolon characters.
 */


/* ======================================================================
 * Functions
 * ====================================================================== */

-- ONLYNUMBER: the digits of a text, in their order, so (61) 9 0000-1111
-- gives 61900001111, and NULL gives NULL. The usual phone and document
-- separators are removed with REPLACE first, and only a text that still holds
-- something else is walked character by character (twice as fast for
-- ordinary phone numbers, which matters in expression indexes and scans).
SET TERM ^ ;
CREATE FUNCTION ONLYNUMBER (TXT VARCHAR(256)) RETURNS VARCHAR(256)
AS
  DECLARE S VARCHAR(256);
  DECLARE R VARCHAR(256) = '';
  DECLARE C CHAR(1);
  DECLARE I INTEGER = 1;
  DECLARE N INTEGER;
BEGIN
  IF (TXT IS NULL) THEN
    RETURN NULL;
  S = REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(TXT, ' ', ''), '-', ''), '(', ''), ')', ''), '.', ''), '/', '');
  IF (S SIMILAR TO '[0-9]*') THEN
    RETURN S;
  N = CHAR_LENGTH(S);
  WHILE (I <= N) DO
  BEGIN
    C = SUBSTRING(S FROM I FOR 1);
    IF (POSITION(C IN '0123456789') > 0) THEN
      R = R || C;
    I = I + 1;
  END
  RETURN R;
END^
SET TERM ; ^


/* ======================================================================
 * Generators
 * ====================================================================== */

CREATE GENERATOR GEN_ID_TELEFONE;
CREATE GENERATOR GEN_ID_TELEFONEVERIF;


/* ======================================================================
 * Phone numbers and their WhatsApp checks
 * ====================================================================== */

-- Phone numbers as typed. WHATSAPP: result of the latest check
-- (NULL unknown, 1 uses WhatsApp, 0 does not).
CREATE TABLE TELEFONE (
  ID_TELEFONE       INTEGER NOT NULL,
  NUMERO            VARCHAR(32) NOT NULL,
  WHATSAPP          SMALLINT,
  CRIADO            TIMESTAMP,
  ALTERADO          TIMESTAMP,
  CONSTRAINT PK_TELEFONE PRIMARY KEY (ID_TELEFONE)
);
-- numbers are compared by their digits: ONLYNUMBER(NUMERO)
CREATE INDEX IDX_TELEFONE_DIGITOS ON TELEFONE COMPUTED BY (ONLYNUMBER(NUMERO));

-- One row per past verification of a number.
CREATE TABLE TELEFONE_VERIFICACAO (
  ID_TELEFONEVERIF  INTEGER NOT NULL,
  NUMERO            VARCHAR(32) NOT NULL,
  DATAHORA          TIMESTAMP,
  WHATSAPP          SMALLINT,
  CRIADO            TIMESTAMP,
  CONSTRAINT PK_TELEFONE_VERIFICACAO PRIMARY KEY (ID_TELEFONEVERIF)
);
-- latest verification of a number: by its digits
CREATE INDEX IDX_TELEFONE_VERIF_DIGITOS ON TELEFONE_VERIFICACAO COMPUTED BY (ONLYNUMBER(NUMERO));
CREATE INDEX IDX_TELEFONE_VERIF_NUMERO ON TELEFONE_VERIFICACAO (NUMERO, DATAHORA);

SET TERM ^ ;
CREATE TRIGGER TELEFONE_BI FOR TELEFONE ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.ID_TELEFONE IS NULL OR NEW.ID_TELEFONE < 0) THEN
    NEW.ID_TELEFONE = NEXT VALUE FOR GEN_ID_TELEFONE;
  NEW.CRIADO = COALESCE(NEW.CRIADO, CURRENT_TIMESTAMP);
  NEW.ALTERADO = CURRENT_TIMESTAMP;
END^

CREATE TRIGGER TELEFONE_BU FOR TELEFONE ACTIVE BEFORE UPDATE POSITION 0
AS
BEGIN
  NEW.ALTERADO = CURRENT_TIMESTAMP;
END^

CREATE TRIGGER TELEFONE_VERIFICACAO_BI FOR TELEFONE_VERIFICACAO ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.ID_TELEFONEVERIF IS NULL OR NEW.ID_TELEFONEVERIF < 0) THEN
    NEW.ID_TELEFONEVERIF = NEXT VALUE FOR GEN_ID_TELEFONEVERIF;
  NEW.DATAHORA = COALESCE(NEW.DATAHORA, CURRENT_TIMESTAMP);
  NEW.CRIADO = COALESCE(NEW.CRIADO, CURRENT_TIMESTAMP);
END^
SET TERM ; ^

COMMIT;
