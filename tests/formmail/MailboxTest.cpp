// Answers read straight from a mailbox: the IMAP responses and addresses as data, then the
// reader against a real Dovecot on 127.0.0.1 serving a Maildir that the receiver's own mails
// fill, compared with the Maildir reader of the same folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "FormmailTestSupport.h"
#include "answers/AnswerReader.h"
#include "answers/mailbox/AnswerCache.h"
#include "answers/mailbox/ImapResponse.h"
#include "answers/mailbox/MailboxAddress.h"
#include "answers/mailbox/MailboxReader.h"
#include "base/FailureKinds.h"
#include "base/UserMessages.h"
#include "formmail/MailMessage.h"
#include "formmail/Maildir.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/ReceiverMail.h"
#include "tests/support/TempFolder.h"

namespace vantrel::answers {
namespace {

namespace fs = std::filesystem;
using test::DovecotServer;
using test::TempFolder;

// ---- The server's responses and the addresses, as data ----

struct ResponseRow {
  std::string bytes;
  std::size_t length;  // what imapResponseLength gives; 0: incomplete
  bool parses;
  std::string firstItems;  // the items' texts, "|" between them (lists as "(n)")
};

std::string describe(const ImapResponse& response) {
  std::string text = response.tag;
  for (const ImapValue& item : response.items) {
    text += "|";
    text += item.kind == ImapValue::Kind::list || item.kind == ImapValue::Kind::code
                ? "(" + std::to_string(item.items.size()) + ")"
                : item.text;
  }
  return text;
}

class ImapResponses : public testing::TestWithParam<ResponseRow> {};

TEST_P(ImapResponses, AreMeasuredAndParsed) {
  const ResponseRow& row = GetParam();
  const std::optional<std::size_t> length = imapResponseLength(row.bytes);
  ASSERT_TRUE(length.has_value());
  EXPECT_EQ(*length, row.length);
  if (row.length == 0) return;
  const std::optional<ImapResponse> parsed =
      parseImapResponse(std::string_view(row.bytes).substr(0, row.length));
  ASSERT_EQ(parsed.has_value(), row.parses);
  if (parsed) {
    EXPECT_EQ(describe(*parsed), row.firstItems);
  }
}

const std::string kFetch =
    "* 7 FETCH (UID 12 BODY[2.MIME] {4}\r\nab\r\n BODY[HEADER.FIELDS (MESSAGE-ID)] \"x\\\"y\")\r\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, ImapResponses,
    testing::Values(
        ResponseRow{"v3 OK [READ-ONLY] Examine completed (0.1 secs).\r\n* 1 EXISTS\r\n", 49, true,
                    "v3|OK|(1)"},
        ResponseRow{"* OK [UIDVALIDITY 1796685290] UIDs valid\r\n", 42, true, "*|OK|(2)"},
        ResponseRow{"* SEARCH 3 4 90\r\n", 17, true, "*|SEARCH|3|4|90"},
        ResponseRow{kFetch, kFetch.size(), true, "*|7|FETCH|(6)"},
        // The literal's bytes have not all come: more must be read.
        ResponseRow{"* 7 FETCH (BODY[2] {10}\r\nabc", 0, true, ""},
        ResponseRow{"* 7 FETCH (BODY[2] {3}\r\nabcdef)\r\n", 33, false, ""},
        ResponseRow{"* LIST (\\HasNoChildren) \".\" \"Anmeldungen\"\r\n", 43, true,
                    "*|LIST|(1)|.|Anmeldungen"},
        ResponseRow{"* 1 FETCH ((((((((((((((((((((x))))))))))))))))))))\r\n", 53, false, ""}));

TEST(ImapResponses, RefuseALiteralOverTheLimit) {
  EXPECT_FALSE(imapResponseLength("* 1 FETCH (BODY[1] {99999999999}\r\n").has_value());
  EXPECT_FALSE(imapResponseLength("* 1 FETCH (BODY[1] {12x}\r\n").has_value());
}

TEST(ImapResponses, FindTheAnswerPartInTheStructure) {
  // multipart/mixed of text/plain and the answer part, as the receiver writes it (the parts
  // without a space between them, as servers send them); then the
  // same inside a multipart/alternative; then a mail without it.
  const std::string text =
      R"(("text" "plain" ("charset" "UTF-8") NIL NIL "quoted-printable" 20 1 NIL NIL NIL NIL))";
  const std::string json =
      R"(("application" "json" ("charset" "UTF-8") NIL NIL "base64" 200 NIL ("attachment" ("filename" "antwort.json")) NIL NIL))";
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"(" + text + json + " \"mixed\" (\"boundary\" \"b\") NIL NIL NIL)", "2"},
      {"(" + text + " (" + text + " " + json + " \"alternative\") \"mixed\")", "2.2"},
      {"(" + text + " " + text + " \"mixed\")", ""},
      {json, "1"},
  };
  for (const auto& [structure, section] : rows) {
    const std::string line = "* 1 FETCH (BODYSTRUCTURE " + structure + ")\r\n";
    const std::optional<ImapResponse> parsed = parseImapResponse(line);
    ASSERT_TRUE(parsed.has_value()) << line;
    EXPECT_EQ(answerSectionOf(parsed->items[2].items[1]), section) << structure;
  }
}

TEST(MailboxAddresses, AreReadAndRefused) {
  const Result<MailboxAddress> full =
      parseMailboxAddress("imaps://info%40verein.de@mail.example.org:10993/Formulare/%C3%9Cbungen");
  ASSERT_TRUE(full.ok()) << full.reason();
  EXPECT_EQ(full.value().user, "info@verein.de");
  EXPECT_EQ(full.value().host, "mail.example.org");
  EXPECT_EQ(full.value().port, 10993);
  EXPECT_EQ(full.value().folder,
            "Formulare/\xC3\x9C"
            "bungen");
  EXPECT_EQ(imapFolderArgument(full.value().folder), "\"Formulare/&ANw-bungen\"");
  EXPECT_EQ(imapFolderArgument("A & \"B\""), "\"A &- \\\"B\\\"\"");

  for (const std::string name : {"Formulare/\xC3\x9C"
                                 "bungen",
                                 "A & B", "\xF0\x9F\x93\x8B x"})
    EXPECT_EQ(
        decodedFolderName(imapFolderArgument(name).substr(1, imapFolderArgument(name).size() - 2)),
        name);
  for (const char* bad : {"&ANw", "&A-", "&3AA-", "a\x01"})
    EXPECT_FALSE(decodedFolderName(bad).has_value()) << bad;

  const Result<MailboxAddress> plain = parseMailboxAddress("imap://u@[::1]");
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain.value().tlsFromStart);
  EXPECT_EQ(plain.value().port, 143);
  EXPECT_EQ(plain.value().folder, "INBOX");
  EXPECT_EQ(plain.value().server(), "imap://u@[::1]:143");

  for (const char* bad : {"imaps://host/INBOX", "imaps://u:secret@host/INBOX", "pop3://u@host",
                          "imaps://u@host:0/", "imaps://u@host:99999/", "imaps://u@/INBOX",
                          "imaps://u@host/a%2", "imaps://u@host/a%0D%0Ab"}) {
    const Result<MailboxAddress> refused = parseMailboxAddress(bad);
    EXPECT_TRUE(refused.is(MailboxFailure::NotAMailboxAddress)) << bad;
  }
}

// ---- Against a real server ----

// A mail as the receiver composes it, for a form "Anmeldung" with the fields Name and Farbe.
std::string receiverMail(int number) {
  return test::receiverMail(number, {{"Name", "M\xFCller " + std::to_string(number)},
                                     {"Farbe", number % 2 == 0 ? "gr\xFCn" : "blau"}});
}

struct Read {
  MailboxSummary summary;
  std::vector<Answer> answers;
};

std::string rowOf(const Answer& answer) {
  std::string row = answer.messageId + ";" + answer.formId + ";" + answer.receivedUtc;
  for (const auto& [name, value] : answer.fields) row += ";" + name + "=" + value;
  return row;
}

std::vector<std::string> sortedRows(const std::vector<Answer>& answers) {
  std::vector<std::string> rows;
  for (const Answer& answer : answers) rows.push_back(rowOf(answer));
  std::sort(rows.begin(), rows.end());
  return rows;
}

class MailboxServer : public testing::Test {
 protected:
  void SetUp() override {
    if (!DovecotServer::available()) GTEST_SKIP() << "dovecot-imapd is not installed";
    server_ = std::make_unique<DovecotServer>(folder_.path() / "server");
    options_.connect.caFile = server_->certificate();
    options_.connect.timeout = std::chrono::seconds(20);
    options_.cacheFolder = folder_.path() / "cache";
    options_.batchSize = 7;  // several batches even for a few mails
  }

  // Mails `from` to `to` (exclusive) delivered as the receiver delivers them.
  void deliver(int from, int to) {
    for (int number = from; number < to; ++number) {
      const Result<fs::path> stored =
          formmail::storeInMaildir(server_->maildir(), receiverMail(number));
      ASSERT_TRUE(stored.ok()) << stored.reason();
      stored_[number] = stored.value();
    }
    server_->handOver();
  }

  [[nodiscard]] Result<Read> read(
      const std::string& address, const std::string& password,
      std::function<bool(std::uint64_t, std::uint64_t)> onProgress = {}) {
    const Result<MailboxAddress> parsed = parseMailboxAddress(address);
    if (!parsed) return parsed.failure();
    Read read;
    ReadCallbacks callbacks;
    callbacks.onAnswer = [&](Answer&& answer) { read.answers.push_back(std::move(answer)); };
    callbacks.onProgress = std::move(onProgress);
    Result<MailboxSummary> summary = readMailbox(parsed.value(), password, options_, callbacks);
    if (!summary) return summary.failure();
    read.summary = std::move(summary).value();
    return read;
  }

  Read readAll() {
    Result<Read> got = read(server_->imapsAddress(), DovecotServer::password());
    EXPECT_TRUE(got.ok()) << got.reason();
    return got.ok() ? std::move(got).value() : Read{};
  }

  std::vector<Answer> readMaildir() {
    std::vector<Answer> answers;
    ReadCallbacks callbacks;
    callbacks.onAnswer = [&](Answer&& answer) { answers.push_back(std::move(answer)); };
    const Result<ReadSummary> summary = readAnswers(server_->maildir(), callbacks);
    EXPECT_TRUE(summary.ok()) << summary.reason();
    return answers;
  }

  TempFolder folder_;
  std::unique_ptr<DovecotServer> server_;
  MailboxReadOptions options_;
  std::map<int, fs::path> stored_;
};

// Every answer of the Maildir comes over IMAP, row for row, over TLS from the first byte and
// over STARTTLS; no mail is marked read. A foreign mail and one whose answer part is broken are
// counted as the Maildir reader counts them.
TEST_F(MailboxServer, ReadsWhatTheMaildirReaderReads) {
  deliver(0, 30);
  std::string broken = receiverMail(99);
  broken.replace(broken.rfind("Content-Transfer-Encoding: base64\r\n\r\n") + 37, 4, "!!!!");
  ASSERT_TRUE(formmail::storeInMaildir(server_->maildir(), broken).ok());
  ASSERT_TRUE(
      formmail::storeInMaildir(server_->maildir(),
                               "Subject: Formular: ohne Teil\r\nMessage-ID: <f@x>\r\n\r\nText\r\n")
          .ok());
  server_->handOver();
  const std::vector<std::string> expected = sortedRows(readMaildir());
  ASSERT_EQ(expected.size(), 30U);

  const std::string starttls = "imap://" + DovecotServer::user() +
                               "@127.0.0.1:" + std::to_string(server_->imapPort()) + "/INBOX";
  for (const std::string& address : {server_->imapsAddress(), starttls}) {
    SCOPED_TRACE(address);
    fs::remove_all(options_.cacheFolder);
    Result<Read> got = read(address, DovecotServer::password());
    ASSERT_TRUE(got.ok()) << got.reason();
    EXPECT_EQ(sortedRows(got.value().answers), expected);
    EXPECT_EQ(got.value().summary.fetched, 32U);
    EXPECT_EQ(got.value().summary.read.broken, 1U);
    EXPECT_EQ(got.value().summary.read.withoutAnswerPart, 1U);
  }
  for (const auto& entry : fs::recursive_directory_iterator(server_->maildir())) {
    const std::string name = entry.path().filename().string();
    const std::size_t flags = name.find(":2,");
    if (flags != std::string::npos) {
      EXPECT_EQ(name.find('S', flags), std::string::npos) << name;
    }
  }
}

// A cancelled read keeps what it fetched; the second read fetches only the mails that came
// since, in fewer bytes; a mail deleted on
// the server stays with its answer and is named as gone; a renumbered folder is read again
// whole; a cache that cannot be read is made anew.
TEST_F(MailboxServer, SecondReadsFetchOnlyWhatIsNew) {
  deliver(0, 20);
  // Cancelled after the first batch: nothing is delivered, and the batch stays cached.
  const Result<Read> cancelled = read(server_->imapsAddress(), DovecotServer::password(),
                                      [](std::uint64_t done, std::uint64_t) { return done == 0; });
  ASSERT_TRUE(cancelled.ok()) << cancelled.reason();
  EXPECT_TRUE(cancelled.value().summary.read.cancelled);
  EXPECT_EQ(cancelled.value().summary.fetched, options_.batchSize);
  EXPECT_TRUE(cancelled.value().answers.empty());

  const Read first = readAll();
  EXPECT_EQ(first.summary.fetched, 20U - options_.batchSize);
  EXPECT_EQ(first.summary.fromCache, options_.batchSize);
  EXPECT_EQ(first.answers.size(), 20U);

  deliver(20, 23);
  fs::remove(stored_.at(4));
  const Read second = readAll();
  EXPECT_EQ(second.summary.fetched, 3U);
  EXPECT_EQ(second.summary.fromCache, 20U);
  EXPECT_EQ(second.answers.size(), 23U);
  EXPECT_EQ(second.summary.goneMessageIds,
            std::vector<std::string>{"<antwort-4@host.example.org>"});
  EXPECT_LT(second.summary.bytesReceived * 2, first.summary.bytesReceived);

  server_->renumberFolder();
  const Read renumbered = readAll();
  EXPECT_EQ(renumbered.summary.fetched, 22U);
  EXPECT_EQ(renumbered.summary.fromCache, 0U);
  EXPECT_EQ(renumbered.answers.size(), 22U);
  EXPECT_TRUE(renumbered.summary.goneMessageIds.empty());

  const fs::path cache =
      answerCacheFile(options_.cacheFolder, parseMailboxAddress(server_->imapsAddress()).value());
  ASSERT_TRUE(fs::exists(cache));
  std::ofstream(cache, std::ios::trunc) << std::string(8192, 'x');
  const Read rebuilt = readAll();
  EXPECT_TRUE(rebuilt.summary.cacheRebuilt);
  EXPECT_EQ(rebuilt.summary.fetched, 22U);
  EXPECT_EQ(sortedRows(rebuilt.answers), sortedRows(renumbered.answers));
}

// The folders are listed in UTF-8, and one whose name has an umlaut is read like the inbox.
TEST_F(MailboxServer, ListsFoldersAndReadsOneWithAnUmlaut) {
  const fs::path other = server_->maildir() / "&ANw-bungen";
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(other / sub);
  for (int number = 0; number < 3; ++number)
    ASSERT_TRUE(formmail::storeInMaildir(other, receiverMail(number)).ok());
  server_->handOver();
  const MailboxAddress inbox = parseMailboxAddress(server_->imapsAddress()).value();
  const Result<std::vector<std::string>> folders =
      listMailboxFolders(inbox, DovecotServer::password(), options_.connect);
  ASSERT_TRUE(folders.ok()) << folders.reason();
  std::vector<std::string> sorted = folders.value();
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"INBOX",
                                              "\xC3\x9C"
                                              "bungen"}));

  Result<Read> got = read(server_->imapsAddress("%C3%9Cbungen"), DovecotServer::password());
  ASSERT_TRUE(got.ok()) << got.reason();
  EXPECT_EQ(got.value().answers.size(), 3U);
}

// The first output line of a command.
std::string outputOf(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[512];
    if (std::fgets(line, sizeof line, pipe)) output = line;
    ::pclose(pipe);
  }
  return output;
}

// A certificate that is not trusted is shown as the server presents it, without logging in:
// the fingerprint is the one openssl reads from the server's certificate file.
TEST_F(MailboxServer, ShowsACertificateItDoesNotTrust) {
  const Result<ServerCertificate> shown = peekServerCertificate(
      parseMailboxAddress(server_->imapsAddress()).value(), ImapConnectOptions{});
  ASSERT_TRUE(shown.ok()) << shown.reason();
  const std::string fingerprint =
      outputOf("openssl x509 -noout -fingerprint -sha256 -in " + server_->certificate().string());
  ASSERT_NE(fingerprint.find('='), std::string::npos) << fingerprint;
  EXPECT_EQ(shown.value().sha256 + "\n", fingerprint.substr(fingerprint.find('=') + 1));
  EXPECT_NE(shown.value().issuer.find("127.0.0.1"), std::string::npos) << shown.value().issuer;
  EXPECT_TRUE(shown.value().pem.starts_with("-----BEGIN CERTIFICATE-----"));
}

struct FailureRow {
  const char* name;
  std::string (*address)(const DovecotServer&);
  const char* password;
  bool trustTheCertificate;
  MailboxFailure kind;
  const char* germanPart;
};

class MailboxFailures : public MailboxServer, public testing::WithParamInterface<FailureRow> {};

// Each failure has its kind and a German message that names the server; nothing is cached.
TEST_P(MailboxFailures, NameTheServerAndTheReason) {
  const FailureRow& row = GetParam();
  if (!row.trustTheCertificate) options_.connect.caFile.clear();
  deliver(0, 2);
  const Result<Read> got = read(row.address(*server_), row.password);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.is(row.kind)) << got.reason();
  const std::string german = germanMessage(got.failure());
  EXPECT_NE(german.find("127.0.0.1"), std::string::npos) << german;
  EXPECT_NE(german.find(row.germanPart), std::string::npos) << german;
  EXPECT_FALSE(fs::exists(options_.cacheFolder) && !fs::is_empty(options_.cacheFolder) &&
               row.kind != MailboxFailure::UnknownFolder);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MailboxFailures,
    testing::Values(
        FailureRow{"WrongPassword", [](const DovecotServer& s) { return s.imapsAddress(); },
                   "falsch", true, MailboxFailure::LoginRefused, "Passwort abgelehnt"},
        FailureRow{"UntrustedCertificate", [](const DovecotServer& s) { return s.imapsAddress(); },
                   "Geheim-42", false, MailboxFailure::CertificateRefused, "nicht vertraut"},
        FailureRow{"UnknownFolder",
                   [](const DovecotServer& s) { return s.imapsAddress("Nirgends"); }, "Geheim-42",
                   true, MailboxFailure::UnknownFolder, "Ordner Nirgends nicht"},
        FailureRow{"NothingListens",
                   [](const DovecotServer& s) {
                     return "imaps://u@127.0.0.1:" + std::to_string(s.imapsPort() == 1 ? 2 : 1) +
                            "/INBOX";
                   },
                   "x", true, MailboxFailure::CannotConnect, "keine Verbindung"}),
    [](const testing::TestParamInfo<FailureRow>& row) { return std::string(row.param.name); });

struct ExportRow {
  const char* name;
  bool withPassword;
  const char* password;
  bool withCertificate;
  int exitCode;
  const char* germanPart;  // in the error output of a failure
};

class MailboxExports : public MailboxServer, public testing::WithParamInterface<ExportRow> {};

// `vantrel-formmail export imaps://...` writes the rows the export of the Maildir writes; a
// failure writes no file, says in German what went wrong, and never shows the password.
TEST_P(MailboxExports, WriteTheMaildirsRowsOrNothing) {
  const ExportRow& row = GetParam();
  const std::string program = std::string(VANTREL_BIN_DIR) + "/vantrel-formmail";
  if (!fs::exists(program)) GTEST_SKIP() << "vantrel-formmail is not built";
  deliver(0, 12);
  const std::string fromMaildir = folder_ / "maildir.csv";
  const std::string fromServer = folder_ / "server.csv";
  std::map<std::string, std::string> environment = {
      {"XDG_CACHE_HOME", options_.cacheFolder.string()}};
  ASSERT_EQ(
      formmail_test::runProgram(program, {"export", server_->maildir().string(), "-o", fromMaildir},
                                environment, "")
          .exitCode,
      0);
  if (row.withPassword) environment["VANTREL_IMAP_PASSWORD"] = row.password;
  std::vector<std::string> arguments = {"export", server_->imapsAddress(), "-o", fromServer};
  if (row.withCertificate) {
    arguments.push_back("--cacert");
    arguments.push_back(server_->certificate().string());
  }
  const formmail_test::ProcessResult run =
      formmail_test::runProgram(program, arguments, environment, "");
  EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
  EXPECT_EQ((run.out + run.err).find(row.password), std::string::npos);
  if (row.exitCode != 0) {
    EXPECT_NE(run.err.find(row.germanPart), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(fromServer));
    return;
  }
  const auto sortedLines = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin() + 1, lines.end());  // the header stays first
    return lines;
  };
  const std::vector<std::string> expected = sortedLines(test::fileBytes(fromMaildir));
  EXPECT_EQ(expected.size(), 13U);
  EXPECT_EQ(sortedLines(test::fileBytes(fromServer)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MailboxExports,
    testing::Values(ExportRow{"Written", true, "Geheim-42", true, 0, ""},
                    ExportRow{"WrongPassword", true, "Falsch-17", true, 1, "Passwort abgelehnt"},
                    ExportRow{"NoPasswordGiven", false, "Geheim-42", true, 1, "Kein Passwort"},
                    ExportRow{"UntrustedCertificate", true, "Geheim-42", false, 1,
                              "SHA-256-Fingerabdruck: "}),
    [](const testing::TestParamInfo<ExportRow>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vantrel::answers
