-- Tables of the service host itself (not the suite's): the hosts working this database and
-- the claims that keep one worker per piece of work. Created by init with dados.sql and
-- added by the host to an existing database that lacks them.

-- One row per running host process, kept current by its heartbeat. PC_CODIGO is the
-- machine code of CONFIG_EQUIPAMENTO_PC; CENTRAL is 1 when the host counts itself the
-- central (detected or set), PAPEL says why. INICIO and VISTO are the server clock.
CREATE TABLE VELKOR_HOST (
  ID_HOST     INTEGER NOT NULL,
  PC_CODIGO   VARCHAR(8) NOT NULL,
  PC_NOME     VARCHAR(100),
  MAQUINA     VARCHAR(80),
  PID         INTEGER,
  PASTA_EXEC  VARCHAR(1000),
  CENTRAL     SMALLINT DEFAULT 0 NOT NULL,
  PAPEL       VARCHAR(300),
  INICIO      TIMESTAMP NOT NULL,
  VISTO       TIMESTAMP NOT NULL,
  CONSTRAINT PK_VELKOR_HOST PRIMARY KEY (ID_HOST)
);
CREATE INDEX IDX_VELKOR_HOST_VISTO ON VELKOR_HOST (VISTO);
CREATE GENERATOR GEN_ID_VELKOR_HOST;

-- A claim on one piece of work (a schedule row, a WhatsApp message), by its key text. The
-- key is unique, so one insert wins; a claim whose ATE has passed belongs to nobody.
CREATE TABLE VELKOR_RESERVA (
  CHAVE    VARCHAR(80) NOT NULL,
  ID_HOST  INTEGER DEFAULT 0 NOT NULL,
  DONO     VARCHAR(300),
  ATE      TIMESTAMP NOT NULL,
  CONSTRAINT PK_VELKOR_RESERVA PRIMARY KEY (CHAVE)
);
CREATE INDEX IDX_VELKOR_RESERVA_HOST ON VELKOR_RESERVA (ID_HOST);

COMMIT;
