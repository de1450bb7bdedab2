// The accounting service killed at random moments while it closes last month (100 NF-e with
// their DANFE, 40 NFC-e and 4 voidings): once a run has gone to the end, each of the month's
// ZIP files is whole and holds every document exactly once and nothing else, the closing is
// recorded once with its files, its markers are there, and its e-mail row was written once.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "crash/crash_round.h"
#include "support/contagens.h"
#include "support/nfe_amostras.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HostProcess;
using testing::Inteiro;
using testing::Ocorrencias;

constexpr int kNFe = 100;
constexpr int kNFCe = 40;
constexpr int kInutilizacoes = 4;
constexpr int kQuedas = 3;
const std::string kIniciado = "DataSuporte.ComandoExecutaFechamentoMensal:";
const std::string kConcluido = "DataSuporte.ComandoExecutaFechamentoMensal = Sim;";

// The month the closing packs (the one before today's) as yyyyMM and as MMyyyy, and a moment
// on its day.
struct Mes {
  int ano, mes;
  Mes() {
    const LocalDateTime hoje = ToLocal(Now());
    mes = hoje.month == 1 ? 12 : hoje.month - 1;
    ano = hoje.month == 1 ? hoje.year - 1 : hoje.year;
  }
  std::string AnoMes() const { return Formata("%04d%02d", ano, mes); }
  std::string Referencia() const { return Formata("%02d%04d", mes, ano); }
  DateTime Dia(int dia, int hora) const { return FromLocal(ano, mes, 1 + dia % 28, hora, 0); }

 private:
  static std::string Formata(const char* formato, int a, int b) {
    char texto[16];
    std::snprintf(texto, sizeof texto, formato, a, b);
    return texto;
  }
};

std::string Chave(const char* modelo, int numero) {
  char chave[64];
  std::snprintf(chave, sizeof chave, "53261112345678000195%s001%09d1%08d0", modelo, numero, numero);
  return chave;
}

std::string Inutilizacao(int numero) {
  char id[64];
  std::snprintf(id, sizeof id, "ID53261234567800019565001%09d%09d", numero, numero);
  return id;
}

// The package's ZIP files with the entries each must hold.
using Pacote = std::map<std::string, std::set<std::string>>;

// A demo installation with the month's documents archived and the automatic closing on; the
// package it must give.
Pacote PreparaInstalacao(HostProcess& host, const Mes& mes) {
  Pacote pacote;
  EXPECT_EQ(host.Run("init --demo"), 0) << host.Output();
  host.WriteConfigIni("[ttaContabil]\nTempoVerificacao=1\nTempoExecucao=1\n");
  auto dados = testing::DadosDoHost(host);
  testing::SoEsteServico(*dados, "Contabil");
  testing::GravaParametro(*dados, "MensalModo", "1");
  Connection xml("ConTesteXML");
  xml.Params().Database = host.BaseDir() + "XML.FDB";
  auto arquiva = [&xml](const std::string& chave, const std::string& texto) {
    xml.Execute("INSERT INTO XML (CHAVE, ARQUIVO) VALUES (?, ?)", {chave, Variant(Bytes{texto})});
  };
  const std::string base = mes.AnoMes();
  const auto& amostras = testing::NFeAutorizadasDaAmostra();
  auto& nfe = pacote[base + " NFe Autorizadas.zip"];
  for (int i = 1; i <= kNFe; ++i) {
    const std::string chave = Chave("55", i);
    dados->Execute(
        "INSERT INTO NFE (ID_NFE, DATAHORA, NF_SERIE, NF_NUMERO, NF_STATUS, NF_CHAVE) "
        "VALUES (?, ?, 1, ?, 100, ?)",
        {i, mes.Dia(i, 10), i, chave});
    arquiva(chave, amostras[std::size_t(i) % amostras.size()].xml);
    nfe.insert(chave + "-NFe.xml");
    nfe.insert(chave + "-NFe.pdf");
  }
  auto& nfce = pacote[base + " NFCe Autorizadas.zip"];
  for (int i = 1; i <= kNFCe; ++i) {
    const std::string chave = Chave("65", i);
    dados->Execute(
        "INSERT INTO NFCE (ID_NFCE, DATAHORA, SERIE, NUMERO, ID_STATUSNFCE, CHAVE) "
        "VALUES (?, ?, 1, ?, 100, ?)",
        {i, mes.Dia(i, 9), i, chave});
    arquiva(chave, "<nfeProc versao=\"4.00\"><NFe>" + std::to_string(i) + "</NFe></nfeProc>");
    nfce.insert(chave + "-nfce.xml");
  }
  auto& inutilizadas = pacote[base + " NFCe Inutilizadas (Data do evento).zip"];
  for (int i = 1; i <= kInutilizacoes; ++i) {
    dados->Execute(
        "INSERT INTO NFCE_EVENTO (ID_NFCEEVENTO, ID_NFCE, DATAHORA, TP_EVENTO, CONFIRMADO, "
        "ID_ARQUIVO) VALUES (?, ?, ?, '102', 1, ?)",
        {i, i, mes.Dia(i, 16), Inutilizacao(1000 + i)});
    arquiva(Inutilizacao(1000 + i), "<procInutNFe versao=\"4.00\"><inutNFe/></procInutNFe>");
    inutilizadas.insert(Inutilizacao(1000 + i) + "-nfce-inu.xml");
  }
  return pacote;
}

struct Contagem {
  long quedas = 0, antesDoInicio = 0, durante = 0, depoisDoFim = 0, fechamentos = 0, zips = 0;
};

// What the closing leaves once a run has gone to the end.
void ConfereFechamento(HostProcess& host, const Mes& mes, const Pacote& pacote,
                       Contagem& contagem) {
  const std::string pasta = host.ExecDir() + "/Temp/" + mes.AnoMes() + "/";
  for (const auto& [zip, esperadas] : pacote) {
    SCOPED_TRACE(zip);
    EXPECT_EQ(testing::RunShell("unzip -tqq '" + pasta + zip + "' > /dev/null 2>&1"), 0)
        << "unzip -t of the package's ZIP";
    const std::vector<std::string> entradas = testing::EntradasDoZip(pasta + zip);
    const std::set<std::string> unicas(entradas.begin(), entradas.end());
    EXPECT_EQ(entradas.size(), unicas.size()) << "an entry twice";
    EXPECT_EQ(unicas, esperadas);
    ++contagem.zips;
  }
  auto dados = testing::DadosDoHost(host);
  Dataset fechamentos =
      dados->Select("SELECT ID_FECHAMENTO, ARQUIVO FROM SISTEMA_FECHAMENTO WHERE REFERENCIA = ?",
                    {mes.Referencia()});
  ASSERT_EQ(fechamentos.RecordCount(), 1u) << "the closing's rows\n" << host.Log();
  fechamentos.First();
  const std::int64_t id = fechamentos.Field(0).AsInteger();
  EXPECT_EQ(fechamentos.Field(1).AsString(), fs::path(pasta).lexically_normal().string());
  Dataset arquivos =
      dados->Select("SELECT ARQUIVO FROM SISTEMA_FECHAMENTO_ARQUIVO WHERE ID_FECHAMENTO = ?", {id});
  std::multiset<std::string> registrados;
  for (arquivos.First(); !arquivos.Eof(); arquivos.Next())
    registrados.insert(fs::path(arquivos.Field(0).AsString()).filename().string());
  std::multiset<std::string> esperados;
  for (const auto& [zip, entradas] : pacote) esperados.insert(zip);
  EXPECT_EQ(registrados, esperados) << "the closing's file rows";
  for (const char* marcador : {"NFE", "NFCE", "EXECFECHAMENTOMENSAL"})
    EXPECT_GE(Inteiro(*dados, "SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO = ?",
                      {marcador + mes.AnoMes()}),
              1)
        << marcador;
  EXPECT_EQ(Inteiro(*dados,
                    "SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = "
                    "'cmdFechamentoMensalExecutar' AND EXECUCAO IS NOT NULL"),
            1)
      << "the closing row, done";
  EXPECT_EQ(Inteiro(*dados,
                    "SELECT COUNT(*) FROM TAREFA_AGENDAMENTO a JOIN TAREFA_AGENDAMENTO_PARAMETRO p "
                    "ON p.ID_AGENDAMENTO = a.ID_AGENDAMENTO WHERE a.COMANDO = "
                    "'cmdFechamentoMensalEnviarEmail' AND p.NOME = 'ID_FECHAMENTO' AND "
                    "p.VINTEGER = ?",
                    {id}),
            1)
      << "the e-mail row of the closing";
  EXPECT_EQ(Inteiro(*dados,
                    "SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = "
                    "'cmdFechamentoMensalEnviarEmail'"),
            1)
      << "e-mail rows";
}

// How long a closing of the month takes here: a tick on an installation of its own.
std::chrono::milliseconds DuracaoDoFechamento(const Mes& mes) {
  HostProcess host;
  PreparaInstalacao(host, mes);
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_EQ(host.Run("tick VelkorContabil"), 0) << host.Output();
  EXPECT_EQ(Ocorrencias(host.Log(), kConcluido), 1u) << host.Log();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               inicio);
}

// Until the host logs the closing's start, or the limit (a closing done never starts again).
void EsperaOInicio(const HostProcess& host, std::size_t iniciados,
                   std::chrono::milliseconds limite) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fim && Ocorrencias(host.Log(), kIniciado) == iniciados)
    std::this_thread::sleep_for(20ms);
}

void Rodada(int rodada, std::chrono::milliseconds duracao, Contagem& contagem) {
  const std::uint64_t semente = testing::SementeDaRodada(rodada);
  std::cout << "Closing round " << rodada << " seed " << semente << std::endl;
  SCOPED_TRACE("Closing round " + std::to_string(rodada) + " seed " + std::to_string(semente));
  testing::Sorteio sorteio(semente);
  const Mes mes;
  HostProcess host;
  const Pacote pacote = PreparaInstalacao(host, mes);
  if (::testing::Test::HasFailure()) return;

  for (int i = 0; i < kQuedas; ++i) {
    const std::size_t iniciados = Ocorrencias(host.Log(), kIniciado);
    const std::size_t concluidos = Ocorrencias(host.Log(), kConcluido);
    ASSERT_TRUE(testing::IniciaHost(host)) << host.ExitStatus() << "\n" << host.Log();
    // A kill lands anywhere from the closing's start to somewhat past its end.
    EsperaOInicio(host, iniciados, duracao + 3s);
    ASSERT_TRUE(testing::MataHost(host, sorteio.Entre(0ms, duracao)))
        << "the host ended by itself\n"
        << host.Log();
    ++contagem.quedas;
    const std::string log = host.Log();
    ++(Ocorrencias(log, kConcluido) > concluidos ? contagem.depoisDoFim
       : Ocorrencias(log, kIniciado) > iniciados ? contagem.durante
                                                 : contagem.antesDoInicio);
  }
  // Ticks until the closing row is done: the rule writes it when no kill left it, and it
  // runs again until a run has gone to the end and marked it.
  auto feito = [&host] {
    return Inteiro(*testing::DadosDoHost(host),
                   "SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = "
                   "'cmdFechamentoMensalExecutar' AND EXECUCAO IS NOT NULL") > 0;
  };
  for (int tick = 0; tick < 3 && !feito(); ++tick)
    ASSERT_EQ(host.Run("tick VelkorContabil"), 0) << host.Output();
  contagem.fechamentos += long(Ocorrencias(host.Log(), kConcluido));
  ConfereFechamento(host, mes, pacote, contagem);
}

TEST(FechamentoCrash, TheMonthsPackageIsWholeAndRecordedOnceAfterKills) {
  const Mes mes;
  const auto duracao = DuracaoDoFechamento(mes);
  std::cout << "A closing takes " << duracao.count() << " ms" << std::endl;
  Contagem contagem;
  testing::RodaCenario(
      "Closing", [&](int rodada) { Rodada(rodada, duracao, contagem); },
      [&] {
        return testing::Numeros{{"kills", contagem.quedas},
                                {"before the closing started", contagem.antesDoInicio},
                                {"during it", contagem.durante},
                                {"after its end", contagem.depoisDoFim},
                                {"closings run", contagem.fechamentos},
                                {"ZIPs checked", contagem.zips}};
      });
}

}  // namespace
}  // namespace velkor
