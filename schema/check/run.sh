#!/bin/sh
# Builds DADOS.FDB, XML.FDB and ONE.FDB in a temporary folder with the
# embedded engine (isql-fb, no server), runs the schema scripts and the
# demo data, then the statement checks of this folder. Prints the isql
# output of the failing step and exits 1 on the first failure.
#
#   schema/check/run.sh            # all checks
#   KEEP=1 schema/check/run.sh     # keep the databases and print their folder
set -eu
here=$(cd "$(dirname "$0")" && pwd)
schema=$(dirname "$here")
tmp=$(mktemp -d)
if [ "${KEEP:-0}" = 1 ]; then echo "databases in $tmp"; else trap 'rm -rf "$tmp"' EXIT; fi

step() { # $1 = title, stdin = isql script
  cat > "$tmp/step.sql"
  if isql-fb -q -bail -ch UTF8 -i "$tmp/step.sql" > "$tmp/step.out" 2>&1 \
     && ! grep -q 'Statement failed' "$tmp/step.out"; then
    echo "ok   $1"
  else
    cat "$tmp/step.out"
    echo "FAIL $1"
    exit 1
  fi
}

create() { # $1 = database file, $2.. = scripts
  db=$1; shift
  {
    echo "CREATE DATABASE '$db' USER 'SYSDBA' PASSWORD 'masterkey' DEFAULT CHARACTER SET WIN1252;"
    for f in "$@"; do echo "INPUT '$f';"; done
    echo "COMMIT;"
  }
}

connect() { # $1 = database file, $2.. = scripts
  db=$1; shift
  {
    echo "CONNECT '$db' USER 'SYSDBA' PASSWORD 'masterkey';"
    for f in "$@"; do echo "INPUT '$f';"; done
    echo "COMMIT;"
  }
}

create "$tmp/DADOS.FDB" "$schema/dados.sql" "$schema/host.sql" | step "dados.sql and host.sql create DADOS.FDB"
create "$tmp/XML.FDB" "$schema/xml.sql" | step "xml.sql creates XML.FDB"
create "$tmp/ONE.FDB" "$schema/one.sql" | step "one.sql creates ONE.FDB"
create "$tmp/DEMO.FDB" "$schema/dados.sql" "$schema/demo.sql" | step "demo.sql loads on dados.sql"
{ echo "SET AUTODDL OFF;"; create "$tmp/TX.FDB" "$schema/dados.sql"; } | step "dados.sql in one transaction"

connect "$tmp/DADOS.FDB" "$here/prelude.sql" "$here/verify_dados.sql" | step "statements on DADOS.FDB"
connect "$tmp/XML.FDB" "$here/prelude.sql" "$here/verify_xml.sql" | step "statements on XML.FDB"
connect "$tmp/ONE.FDB" "$here/prelude.sql" "$here/verify_one.sql" | step "statements on ONE.FDB"
if [ "${KEEP:-0}" = 1 ]; then cp "$tmp/step.out" "$tmp/last.out"; fi
echo "all checks passed"
