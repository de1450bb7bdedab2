/*
 * Demo data for a demo installation of DADOS.FDB (run after dados.sql).
 *
 * Person 1 is the company the services act for (emitter, supervisor user 1).
 * Person 0 is the user person of the services (no USUARIOS row, so the user
 * identifier of the services reads 0). Two clients, a seller user and an
 * accountant complete the cast. Texts are UTF-8 in this file. Comments hold
 * no quote or semicolon characters and string literals no semicolons.
 */


/* ======================================================================
 * Countries and municipalities
 * ====================================================================== */

INSERT INTO PAISES (CPAIS, XPAIS) VALUES (1058, 'Brasil');
INSERT INTO PAISES (CPAIS, XPAIS) VALUES (639, 'Argentina');
INSERT INTO PAISES (CPAIS, XPAIS) VALUES (2496, 'Estados Unidos');
INSERT INTO PAISES (CPAIS, XPAIS) VALUES (6076, 'Portugal');

INSERT INTO CIDADES (CMUN, XMUN, CUF, UF) VALUES (5300108, 'Brasília', 53, 'DF');
INSERT INTO CIDADES (CMUN, XMUN, CUF, UF) VALUES (5208707, 'Goiânia', 52, 'GO');
INSERT INTO CIDADES (CMUN, XMUN, CUF, UF) VALUES (5201405, 'Aparecida de Goiânia', 52, 'GO');
INSERT INTO CIDADES (CMUN, XMUN, CUF, UF) VALUES (3550308, 'São Paulo', 35, 'SP');
INSERT INTO CIDADES (CMUN, XMUN, CUF, UF) VALUES (3304557, 'Rio de Janeiro', 33, 'RJ');
INSERT INTO CIDADES (CMUN, XMUN, CUF, UF) VALUES (3106200, 'Belo Horizonte', 31, 'MG');


/* ======================================================================
 * People
 * ====================================================================== */

-- The user person of the services.
INSERT INTO PESSOAS (ID_PESSOA, CNPJCPF, XNOME, XFANT, CMUN, CPAIS)
VALUES (0, NULL, 'SISTEMA', 'Serviço RDW', 5300108, 1058);

-- Persons 1 to 5 take their keys from GEN_ID_PESSOA in this order.

-- The company (person 1).
INSERT INTO PESSOAS (CNPJCPF, XNOME, XFANT, IE, CRT, PRODUTORRURAL,
                     XLGR, NRO, XCPL, XBAIRRO, CMUN, CEP, CPAIS)
VALUES ('12345678000195', 'LOJA CENTRAL DEMONSTRAÇÃO LTDA', 'Loja Central',
        '0712345600118', 1, 0,
        'SCS Quadra 2 Bloco C', '100', 'Sala 201', 'Asa Sul', 5300108, '70302000', 1058);

-- Clients (persons 2 and 3).
INSERT INTO PESSOAS (CNPJCPF, XNOME, XFANT, PRODUTORRURAL,
                     XLGR, NRO, XBAIRRO, CMUN, CEP, CPAIS)
VALUES ('12345678909', 'MARIA DA SILVA SANTOS', NULL, 0,
        'Rua 10', '250', 'Setor Oeste', 5208707, '74120020', 1058);

INSERT INTO PESSOAS (CNPJCPF, XNOME, XFANT, PRODUTORRURAL,
                     XLGR, NRO, XCPL, XBAIRRO, CMUN, CEP, CPAIS)
VALUES ('98765432100', 'JOÃO PEREIRA LIMA', NULL, 0,
        'QNM 34 Conjunto H', '12', 'Casa', 'Ceilândia Norte', 5300108, '72145080', 1058);

-- A seller, user of the desktop programs (person 4).
INSERT INTO PESSOAS (CNPJCPF, XNOME, XFANT, PRODUTORRURAL, CMUN, CPAIS)
VALUES ('52998224725', 'CARLOS SOUZA', 'Carlos', 0, 5300108, 1058);

-- The accountant of the company (person 5).
INSERT INTO PESSOAS (CNPJCPF, XNOME, XFANT, IE, CRT, PRODUTORRURAL,
                     XLGR, NRO, XBAIRRO, CMUN, CEP, CPAIS)
VALUES ('11222333000181', 'CONTABILIDADE EXATA LTDA', 'Exata Contabilidade',
        NULL, 3, 0, 'SHN Quadra 1', '50', 'Asa Norte', 5300108, '70701000', 1058);

-- Phones: TIPOF 0 landline, 1 mobile, 3 WhatsApp.
INSERT INTO PESSOA_FONES (ID_PESSOA, NUMERO, REFERENCIA, TIPOF, FUNCAO, ORDEM)
VALUES (1, '(61) 3322-1100', 'Comercial', 0, '000', 1);
INSERT INTO PESSOA_FONES (ID_PESSOA, NUMERO, REFERENCIA, TIPOF, FUNCAO, ORDEM)
VALUES (1, '(61) 9 9123-4567', 'WhatsApp da loja', 3, '002', 2);
INSERT INTO PESSOA_FONES (ID_PESSOA, NUMERO, REFERENCIA, TIPOF, FUNCAO, ORDEM)
VALUES (2, '(62) 9 8111-2222', 'Celular', 3, '002', 1);
INSERT INTO PESSOA_FONES (ID_PESSOA, NUMERO, REFERENCIA, TIPOF, FUNCAO, ORDEM)
VALUES (3, '(61) 3333-4444', 'Residencial', 0, '000', 1);
INSERT INTO PESSOA_FONES (ID_PESSOA, NUMERO, REFERENCIA, TIPOF, FUNCAO, ORDEM)
VALUES (3, '(61) 9 8555-6666', 'Celular', 1, '000', 2);
INSERT INTO PESSOA_FONES (ID_PESSOA, NUMERO, REFERENCIA, TIPOF, FUNCAO, ORDEM)
VALUES (4, '(61) 9 8777-8888', 'Celular', 3, '002', 1);
INSERT INTO PESSOA_FONES (ID_PESSOA, NUMERO, REFERENCIA, TIPOF, FUNCAO, ORDEM)
VALUES (5, '(61) 3030-4040', 'Escritório', 0, '000', 1);

INSERT INTO PESSOA_EMAILS (ID_PESSOA, EMAIL, REFERENCIA)
VALUES (1, 'contato@lojacentral.example.com', 'Principal');
INSERT INTO PESSOA_EMAILS (ID_PESSOA, EMAIL, REFERENCIA)
VALUES (1, 'financeiro@lojacentral.example.com', 'Financeiro');
INSERT INTO PESSOA_EMAILS (ID_PESSOA, EMAIL, REFERENCIA)
VALUES (2, 'maria.santos@example.com', 'Pessoal');
INSERT INTO PESSOA_EMAILS (ID_PESSOA, EMAIL, REFERENCIA)
VALUES (5, 'fiscal@exatacontabilidade.example.com', 'Fiscal');

-- Roles.
INSERT INTO EMITENTES (ID_PESSOA, REGIME, ATIVO) VALUES (1, 1, 1);

INSERT INTO CLIENTES (ID_PESSOA, ATIVO) VALUES (2, 1);
INSERT INTO CLIENTES (ID_PESSOA, ATIVO) VALUES (3, 1);

-- User 1 is the supervisor, no password yet (first access).
INSERT INTO USUARIOS (ID_PESSOA, LOGIN, SENHA, ATIVO, INICIO, CLIENTES,
                      FORNECEDORES, PRODUTOS, COMPRAS, VENDAS, SERVICOS,
                      FATURAMENTO, FINANCEIRO, AUTOMACAO, FISCAL,
                      CONFIGURACOES, CADASTROS)
VALUES (1, 'SUPERVISOR', NULL, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);

INSERT INTO USUARIOS (ID_PESSOA, LOGIN, SENHA, ATIVO, INICIO, CLIENTES,
                      PRODUTOS, VENDAS, SERVICOS)
VALUES (4, 'CARLOS', NULL, 1, 1, 1, 1, 1, 1);

INSERT INTO CONTABILIDADE (ID_CONTRIBUINTE, ID_PESSOA) VALUES (1, 5);


/* ======================================================================
 * Configuration records
 * ====================================================================== */

INSERT INTO CONFIG_SISTEMA (ID_CONFIGSISTEMA) VALUES (1);
INSERT INTO SYSTEM_CONFIG (ID) VALUES (1);
INSERT INTO SYSTEM_CONFIG_PESSOA (ID_CONFIGPESSOA) VALUES (1);
INSERT INTO CONFIG_FISCAL (ID_CONFIGFISCAL) VALUES (1);

-- Fiscal settings in the homologation environment.
INSERT INTO SYSTEM_CONFIG_NFE (ID_CONFIGNFE, WS_AMBIENTE) VALUES (1, 2);
INSERT INTO SYSTEM_CONFIG_NFCOMPRA (ID_CONFIGNFC, ULTIMO_NSU, MAX_CONSULTAS) VALUES (1, '0', 20);
INSERT INTO CONFIG_NFCE (ID_CONFIGNFCE, IDCSC, CSC, AMBIENTE) VALUES (1, NULL, NULL, '2');

-- Mail configuration without an account.
INSERT INTO CONFIG_MAIL (ID_CONFIGMAIL, HOST, PORT, FROMMAIL, FROMNAME, SET_SSL, SET_TLS,
                         READ_CONFIRM, USARTHREAD, IS_HTML)
VALUES (1, NULL, 587, 'contato@lojacentral.example.com', 'Loja Central', 0, 1, 0, 0, 1);

-- WhatsApp device of the company, without a gateway (API 0 = none).
INSERT INTO WHATSAPP_CONFIG (ID_EMITENTE, API, TOKEN, FONE, NOME, ATIVO)
VALUES (1, 0, NULL, '556191234567', 'WhatsApp da loja', 1);

-- Weekly backup on Saturdays at 22:00, main database only.
INSERT INTO CONFIG_BACKUP (TIPO, DIA, HORA, DADOS, XML, EXTERNO, EXTERNO_CAMINHO, EMAIL, EMAIL_ENDERECO)
VALUES (1, 7, '2200', 1, 0, 0, NULL, 0, NULL);


/* ======================================================================
 * Operations and notifications
 * ====================================================================== */

-- A finished sales order of client 2 made by the seller (user 4).
INSERT INTO OPERACAO (TP_OPERACAO, NUMERO, DATAHORA, ID_EMITENTE, ID_USUARIO,
                      ID_PARTICIPANTE, SITUACAO, VALOR_PRODUTOS, VALOR_DESCONTO,
                      VALOR_TOTAL, OBSERVACAO)
VALUES (2, 1001, CURRENT_TIMESTAMP, 1, 4, 2, 1, 250.00, 10.00, 240.00,
        'Entrega no endereço do cliente');

-- A sale at the counter to a walk-in customer (not registered as a person).
INSERT INTO OPERACAO (TP_OPERACAO, NUMERO, DATAHORA, ID_EMITENTE, ID_USUARIO,
                      ID_PARTICIPANTE, SITUACAO, VALOR_PRODUTOS, VALOR_TOTAL)
VALUES (1, 1002, CURRENT_TIMESTAMP, 1, 4, 0, 1, 89.90, 89.90);
INSERT INTO OPERACAO_PARTICIPANTE (ID_OPERACAO, NOME, FONE)
VALUES (GEN_ID(GEN_ID_OPERACAO, 0), 'CONSUMIDOR FINAL', '(61) 9 8123-4567');

-- Finished sales order (motive 10): WhatsApp (kind 3) to the customer,
-- recorded for the WhatsApp service (action 1).
INSERT INTO CONFIG_NOTIFICACAO (MOTIVO, TIPO, ACAO, AGENDAR) VALUES (10, 3, 1, 0);
INSERT INTO CONFIG_NOTIFICACAO_PARAMETRO (ID_CONFIGNOTIF, PARAMETRO, VINTEGER)
VALUES (GEN_ID(GEN_ID_CONFIGNOTIF, 0), 'PESSOA', 1);
INSERT INTO CONFIG_NOTIFICACAO_PARAMETRO (ID_CONFIGNOTIF, PARAMETRO, VINTEGER)
VALUES (GEN_ID(GEN_ID_CONFIGNOTIF, 0), 'VENDEDOR', 1);
INSERT INTO CONFIG_NOTIFICACAO_MENSAGEM (MOTIVO, TIPO, ASSUNTO, MENSAGEM)
VALUES (10, 3, 'Pedido finalizado',
        'Olá, [CLIENTE]! Seu pedido nº [NUMERO] no valor de [TOTAL] foi finalizado. [EMPRESA] agradece a preferência.');

COMMIT;
