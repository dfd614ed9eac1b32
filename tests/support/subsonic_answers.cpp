/*
 * Supports the Subsonic tests. Md5Hex builds an MD5 digest through OpenSSL's EVP interface.
 * AddUser runs the catalog tool against the server's state folder, passing the password through a
 * file. WithoutOpenSubsonic strips named extras with regular expressions. ValidatesAgainstSchema
 * then has xmllint check the stripped text. JsonResponse and XmlAttribute pull one object or one
 * attribute out of an answer.
 */
#include "support/subsonic_answers.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QJsonDocument>
#include <fstream>
#include <regex>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace vorel::test {

std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  // Each digest byte becomes two digits, high nibble first; MD5's 16 bytes give 32 characters.
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

bool AddUser(const CatalogServer& server, const std::string& name, const std::string& password) {
  TempDir dir("vorel-subsonic-password");
  const std::string file = dir.path() + "/password";
  // The password reaches the command as a file path instead of as an argument.
  std::ofstream(file) << password << "\n";
  const CatalogRun run = RunCatalogToEnd(
      "user add '" + name + "' --password-file '" + file + "' --state-dir '" + server.stateDir() + "'", 60);
  EXPECT_EQ(run.status, 0) << run.errors;
  return run.status == 0;
}

std::string WithoutOpenSubsonic(std::string xml) {
  for (const char* name : {"type", "serverVersion", "openSubsonic"}) {
    // The pattern keeps the start tag up to the attribute ($1) and drops the blank and the
    // attribute itself; this is done for each listed name in turn.
    xml = std::regex_replace(
        xml, std::regex("(<subsonic-response[^>]*) " + std::string(name) + "=\"[^\"]*\""), "$1");
  }
  // In std::regex's default grammar, . does not match a line break. These lazy .*? removals
  // therefore reach only elements whose content lies on one line.
  xml = std::regex_replace(xml, std::regex("<openSubsonicExtensions [^>]*>.*?</openSubsonicExtensions>"), "");
  // `played` is removed from song, entry and album start tags only; the pattern needs a blank
  // after the element name.
  xml = std::regex_replace(xml, std::regex("(<(song|entry|album) [^>]*) played=\"[^\"]*\""), "$1");
  xml = std::regex_replace(xml, std::regex("<lyricsList(/>|>.*?</lyricsList>)"), "");
  return xml;
}

bool ValidatesAgainstSchema(const std::string& xml) {
  TempDir dir("vorel-subsonic-xml");
  const std::string file = dir.path() + "/answer.xml";
  // Only the stripped text is written, so the schema judges the answer as plain Subsonic.
  std::ofstream(file, std::ios::binary) << WithoutOpenSubsonic(xml);
  return RunTool({"xmllint", "--noout", "--schema",
                  std::string(VOREL_SOURCE_DIR) + "/tests/data/subsonic-rest-api-1.16.1.xsd", file}) == 0;
}

QJsonObject JsonResponse(const std::string& body) {
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
  // A body that is not a JSON object fails the expectation; object() is then empty, so the result
  // is an empty object.
  EXPECT_TRUE(document.isObject()) << body;
  return document.object().value("subsonic-response").toObject();
}

std::string XmlAttribute(const std::string& xml, const std::string& element, const std::string& name) {
  std::smatch match;
  // \b keeps a longer element name with the same start from matching. The blank before `name`
  // keeps a longer attribute name ending in it from matching. No match gives "".
  const std::regex pattern("<" + element + "\\b[^>]* " + name + "=\"([^\"]*)\"");
  return std::regex_search(xml, match, pattern) ? match[1].str() : "";
}

}  // namespace vorel::test
