/*
 * Assertion helper for the checks (created only in the throw-away check
 * databases): EXECUTE PROCEDURE CHK (<condition>, '<what>') fails the run
 * with "FAILED: <what>" unless the condition is true.
 */
CREATE EXCEPTION E_CHECK 'check failed';
SET TERM ^ ;
CREATE PROCEDURE CHK (OK BOOLEAN, MSG VARCHAR(250))
AS
BEGIN
  IF (OK IS DISTINCT FROM TRUE) THEN
    EXCEPTION E_CHECK 'FAILED: ' || MSG;
END^
SET TERM ; ^
COMMIT;
