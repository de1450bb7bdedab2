#!/bin/sh
# Loads N schedule rows (default 1000000) spread over two years, five
# machines and eight task kinds (a tenth never executed, every row with an
# attempt), then prints the plan and time of the queue statements.
#
#   schema/check/bench.sh [N]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
schema=$(dirname "$here")
n=${1:-1000000}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/load.sql" <<SQL
CREATE DATABASE '$tmp/B.FDB' USER 'SYSDBA' PASSWORD 'masterkey' DEFAULT CHARACTER SET WIN1252;
INPUT '$schema/dados.sql';
COMMIT;
INSERT INTO TAREFA (TIPO, NOME) VALUES ('ttaBackup', 'Backup');
INSERT INTO TAREFA (TIPO, NOME) VALUES ('ttaApiWhatsapp', 'Whatsapp');
INSERT INTO TAREFA (TIPO, NOME) VALUES ('ttaRegistro', 'Registro');
INSERT INTO TAREFA (TIPO, NOME) VALUES ('ttaArquivo', 'Arquivo');
INSERT INTO TAREFA (TIPO, NOME) VALUES ('ttaContabil', 'Contabil');
INSERT INTO TAREFA (TIPO, NOME) VALUES ('ttaDFe', 'DFe');
INSERT INTO TAREFA (TIPO, NOME) VALUES ('ttaNotificacao', 'Notificacao');
INSERT INTO TAREFA (TIPO, NOME) VALUES ('ttaEgg', '');
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE I INTEGER = 0;
DECLARE T TIMESTAMP;
DECLARE K INTEGER;
DECLARE E INTEGER;
BEGIN
  WHILE (I < $n) DO
  BEGIN
    T = DATEADD(-1 * MOD(I, 730) DAY TO DATEADD(MOD(I * 7, 1440) MINUTE TO CAST(CURRENT_DATE AS TIMESTAMP)));
    K = 1 + MOD(I / 3, 8);
    E = 1 + MOD(I / 7, 5);
    INSERT INTO TAREFA_AGENDAMENTO (ID_AGENDAMENTO, ID_EQUIPAMENTO, ID_TAREFA, TIPO, COMANDO, DESCRICAO, AGENDAMENTO, EXECUCAO)
    VALUES (:I + 1, :E, :K, 'tagDiario', 'cmd' || :K, '', :T, IIF(MOD(:I, 10) = 0, NULL, DATEADD(1 MINUTE TO :T)));
    INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO, DATAHORA, FINALIZADA) VALUES (:I + 1, :T, 0);
    I = I + 1;
  END
END^
SET TERM ; ^
COMMIT;
SQL
echo "loading $n schedule rows ..."
isql-fb -q -bail -i "$tmp/load.sql"
cat > "$tmp/q.sql" <<'SQL'
SET PLAN ON;
SET STATS ON;
SELECT FIRST 1 * FROM VIEW_GRID_AGENDAMENTO WHERE (EXECUCAO IS NULL) AND   (CAST(AGENDAMENTO AS DATE) = CURRENT_DATE) AND   (ID_EQUIPAMENTO = 1) AND   (COALESCE(TENTATIVAS,0) < ((1+TRUNC(DATEDIFF(MINUTE,COALESCE(TENTATIVA,AGENDAMENTO),CURRENT_TIMESTAMP)/60))*3)) AND   (TIPO_TAREFA = 'ttaBackup') ORDER BY AGENDAMENTO ASC; 
SELECT agd.ID_AGENDAMENTO, AGENDAMENTO FROM TAREFA_AGENDAMENTO agd LEFT JOIN TAREFA tar ON tar.ID_TAREFA = agd.ID_TAREFA WHERE (agd.ID_EQUIPAMENTO = 1) AND   (tar.TIPO = 'ttaBackup') AND   (agd.COMANDO = 'cmd1') AND   (agd.TIPO = 'tagDiario') AND   (CAST(agd.AGENDAMENTO AS DATE) = CURRENT_DATE); 
SELECT agd.ID_AGENDAMENTO FROM TAREFA_AGENDAMENTO agd LEFT JOIN TAREFA tar ON tar.ID_TAREFA = agd.ID_TAREFA WHERE (agd.ID_EQUIPAMENTO = 1) AND   (tar.TIPO = 'ttaBackup') AND   (agd.COMANDO = 'cmd1') AND   (agd.TIPO = 'tagMensal') AND   (EXTRACT(DAY FROM agd.AGENDAMENTO) = 20) AND   (EXTRACT(HOUR FROM agd.AGENDAMENTO) = 03) AND   (EXTRACT(MINUTE FROM agd.AGENDAMENTO) = 00) AND   (EXTRACT(YEAR FROM agd.AGENDAMENTO)||EXTRACT(MONTH FROM agd.AGENDAMENTO) = EXTRACT(YEAR FROM CURRENT_DATE)||EXTRACT(MONTH FROM CURRENT_DATE)); 
SELECT ID_AGENDAMENTO FROM TAREFA_AGENDAMENTO WHERE (ID_EQUIPAMENTO = 1) AND   (ID_TAREFA = 2) AND   (TIPO = 'tagUnico') AND   (COMANDO = 'cmdApiWhatsappChecarNumero') AND   (AGENDAMENTO = CURRENT_TIMESTAMP); 
SQL
isql-fb -q -i "$tmp/q.sql" "$tmp/B.FDB" -user SYSDBA -password masterkey 2>&1 | grep -E '^PLAN (JOIN|\(TAREFA)|^PLAN SORT|Elapsed|Reads|Fetches'
