// The CGI layer of the page programs: cgic's interface over GNU cgicc.
//
// cgicc reads the CGI variables and decodes the urlencoded pairs; this layer
// decides what it is shown, so that the form holds exactly what cgic would
// parse: the query string of a GET request, or the body of a POST request of
// type "application/x-www-form-urlencoded" (and not its query string). A POST
// body of any other type is not read and leaves the form empty.
#ifdef LS_WEB

#include <cgicc/CgiInput.h>
#include <cgicc/Cgicc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "lanshaper.h"

const char* argv0 = "";

namespace {

// The parsed form: name and value of every field, in request order.
std::vector<std::pair<std::string, std::string>> form;
// The body of a form-encoded POST request as it came, for cgi_form_body.
std::string posted;
bool was_posted = false;

// The body is read in pieces, so memory follows the bytes that really
// arrive and not the length the request claims.
constexpr std::size_t kReadPiece = 65536;

bool equal_nocase(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

// The media type of CONTENT_TYPE without its parameters ("; charset=...").
std::string media_type(const char* content_type) {
  std::string type = content_type ? content_type : "";
  std::size_t semi = type.find(';');
  if (semi != std::string::npos) type.erase(semi);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  return type;
}

// Reads exactly length bytes of standard input; false when it ends early.
bool read_body(long length, std::string& body) {
  body.clear();
  std::size_t want = static_cast<std::size_t>(length);
  char piece[kReadPiece];
  while (body.size() < want) {
    std::size_t n = std::fread(piece, 1, std::min(kReadPiece, want - body.size()), stdin);
    if (n == 0) return false;
    body.append(piece, n);
  }
  return true;
}

// What cgicc is shown of the request: the process environment, with the
// method, query string and body this layer decided on.
class Request : public cgicc::CgiInput {
 public:
  Request(const char* method, std::string query, std::string body)
      : method_(method), query_(std::move(query)), body_(std::move(body)) {}

  size_t read(char* data, size_t length) override {
    std::size_t n = std::min(length, body_.size() - pos_);
    std::memcpy(data, body_.data() + pos_, n);
    pos_ += n;
    return n;
  }

  std::string getenv(const char* name) override {
    if (std::strcmp(name, "REQUEST_METHOD") == 0) return method_;
    if (std::strcmp(name, "QUERY_STRING") == 0) return query_;
    if (std::strcmp(name, "CONTENT_LENGTH") == 0) return std::to_string(body_.size());
    const char* value = std::getenv(name);
    return value ? value : "";
  }

 private:
  std::string method_, query_, body_;
  std::size_t pos_ = 0;
};

int parse(const char* method, std::string query, std::string body) {
  try {
    Request request(method, std::move(query), std::move(body));
    cgicc::Cgicc cgi(&request);
    for (const cgicc::FormEntry& entry : *cgi) form.emplace_back(entry.getName(), entry.getValue());
  } catch (const std::exception&) {
    form.clear();
    return -1;
  }
  return 0;
}

}  // namespace

int cgi_read_request() {
  form.clear();
  posted.clear();
  was_posted = false;
  const char* method = std::getenv("REQUEST_METHOD");
  if (equal_nocase(method, "get")) {
    const char* query = std::getenv("QUERY_STRING");
    return parse("GET", query ? query : "", "");
  }
  if (equal_nocase(method, "post")) {
    if (!equal_nocase(media_type(std::getenv("CONTENT_TYPE")).c_str(),
                      "application/x-www-form-urlencoded"))
      return 0;
    const char* length_text = std::getenv("CONTENT_LENGTH");
    long length = length_text ? std::atol(length_text) : 0;
    // A body beyond the limit is not read at all: no form of these pages
    // comes near it, and reading it would only fill memory.
    if (length < 0 || static_cast<unsigned long>(length) > kPostBodyMax) return -1;
    std::string body;
    if (!read_body(length, body)) return -1;
    posted = body;
    was_posted = true;
    return parse("POST", "", std::move(body));
  }
  return 0;
}

int cgi_run(int argc, char** argv, int (*body)()) {
  argv0 = (argc > 0 && argv[0]) ? argv[0] : "";
  setcgiOut(stdout);
  if (cgi_read_request() != 0) return -1;
  int result = body();
  form.clear();
  form.shrink_to_fit();
  posted.clear();
  posted.shrink_to_fit();
  was_posted = false;
  std::fflush(stdout);
  return result;
}

const char* cgi_form_body() { return was_posted ? posted.c_str() : nullptr; }

int cgiFormString(const char* name, char* result, int size) {
  if (!result || size <= 0) return cgiFormTruncated;
  const std::string* value = nullptr;
  for (const auto& field : form) {
    if (name && field.first == name) {
      value = &field.second;
      break;
    }
  }
  if (!value) {
    result[0] = '\0';
    return cgiFormNotFound;
  }

  // A run of CRs and LFs becomes as many line feeds as the larger of its CR
  // and LF counts: CR LF, a lone CR and a lone LF are each one line break.
  const std::size_t avail = static_cast<std::size_t>(size) - 1;
  std::size_t len = 0;
  bool truncated = false;
  int crs = 0, lfs = 0;
  for (std::size_t i = 0; i <= value->size() && !truncated; ++i) {
    char ch = i < value->size() ? (*value)[i] : '\0';
    if (ch == '\r' || ch == '\n') {
      (ch == '\r' ? crs : lfs)++;
      continue;
    }
    for (int breaks = std::max(crs, lfs); breaks > 0; --breaks) {
      if (len >= avail) {
        truncated = true;
        break;
      }
      result[len++] = '\n';
    }
    crs = lfs = 0;
    if (truncated || i == value->size()) break;
    if (len >= avail) {
      truncated = true;
      break;
    }
    result[len++] = ch;
  }
  result[len] = '\0';
  if (truncated) return cgiFormTruncated;
  return len == 0 ? cgiFormEmpty : cgiFormSuccess;
}

void cgiHeaderContentType(const char* mimeType) {
  std::fprintf(cgiOut, "Content-type: %s%c%c", mimeType ? mimeType : "", '\n', '\n');
}

#endif  // LS_WEB
