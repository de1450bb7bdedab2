/*
 * Returns the fixed help texts of config, config set, config show and certificate import. Their
 * wording states the rules the commands keep. These include the exit statuses, that secrets are
 * read only from standard input, that "" clears a setting, and that database settings commit
 * before Config.ini keys are written.
 */
#include "config/help.h"

namespace velkor {

std::string ConfigHelp() {
  return "Show or change the installation's settings: Config.ini keys, parameters, the mail\n"
         "account, the WhatsApp gateway and the scheduled backups.";
}

std::string ConfigShowHelp() {
  return "Print every setting the host reads, by service: its name (what config set takes),\n"
         "where it lives (Config.ini [SECTION] Key, TABLE.COLUMN with its row, or parameter\n"
         "NAME), its value (secrets as ***, or (not set)) and its default. Reads only: no\n"
         "lock, no row written; works whether or not the host runs. Exit status 0 shown, 1\n"
         "the main database did not open (its settings are shown as not read).";
}

// The statuses match ComandoConfigSet. A command or value that does not parse or validate returns
// 2, and a database that does not open or a write that fails returns 1. Each happens before any
// change is applied.
std::string ConfigSetHelp() {
  return "Change settings: config set NAME VALUE, or several at once as\n"
         "config set NAME=VALUE NAME=VALUE ... (the database's settings of one call commit\n"
         "together, then the Config.ini keys are written). A value - is read from standard\n"
         "input: typed without echo at a terminal, or piped. Secrets (passwords, tokens) are\n"
         "taken only so. An empty value (\"\") clears a setting: its default applies.\n"
         "Examples: config set mail.host smtp.example.com;\n"
         "config set mail.password - ; config set backup.schedule \"daily 03:00\";\n"
         "config set backup.schedule \"mon,thu 22:30; monthly 1 04:00\" backup.xml=1.\n"
         "Exit status 0 written, 2 a malformed command or value (one line says what is\n"
         "accepted; nothing written), 1 another failure (nothing written).";
}

std::string CertificateHelp() { return "Install the company's digital certificate."; }

// The refusals listed here are all checked in ComandoCertificateImport before the main database is
// opened.
std::string CertificateImportHelp() {
  return "Install an A1 certificate (PKCS#12, .pfx/.p12) for the NF-e service: asks its\n"
         "password without echo (or reads it from standard input with --password-stdin),\n"
         "opens the file, copies it into the installed certificates' folder (Config.ini\n"
         "NFeCertificados, default <exec-dir>/Certificados/) as SERIAL.pfx, mode 0600, and\n"
         "makes issuer 1's CONFIG_CERTIFICADO row name it by serial number with its\n"
         "password. Prints holder, CNPJ, serial and validity. Refused, with nothing stored:\n"
         "an unreadable file, not PKCS#12, a wrong password, an expired certificate.\n"
         "Exit status 0 installed, 1 refused.";
}

}  // namespace velkor
