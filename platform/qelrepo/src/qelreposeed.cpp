// qelreposeed.cpp - seeding servers from a description text (the README's format): parsed and
// checked whole first, then written in one transaction, so a description is taken all or nothing.
#include <cctype>
#include <map>

#include "qelrepoimpl.h"
#include "qelsyspwd.h"

namespace qelrepo {
namespace {

// salt and hash hold raw bytes, not text, and the password itself is not kept. The two warning
// fields are independent, so a user can carry one of each kind; 0 is what stays when none is
// described.
struct UserSeed {
  std::string name, salt, hash;
  unsigned iterations = qelsys::kPasswordDefaultIterations;
  int warning7 = 0, warning8 = 0;
};

// Collects what follows one server line, in the order of the description. The parser appends to
// the last of these, and seed later puts the defaults in front.
struct ServerSeed {
  std::string name;
  std::vector<UserSeed> users;
  std::vector<AttrDef> attrs;
  std::vector<ItemTypeDef> types;
  std::vector<ContentClass> classes;
  std::vector<MimeType> mimes;
};

struct TypeName {
  const char* name;
  int code;
};
// Maps the type words of attribute lines to codes. Parser::attribute uses 0 for "no match", so a
// type whose code is 0 could not be described.
const TypeName kTypes[] = {{"vstring", kVString}, {"fstring", kFString},   {"short", kShort},
                           {"long", kLong},       {"float", kFloat},       {"decimal", kDecimal},
                           {"date", kDate},       {"time", kTime},         {"timestamp", kTimestamp},
                           {"double", kDouble},   {"blob", kBlob},         {"clob", kClob}};

// What every seeded server offers besides its description.
const ContentClass kDefaultClasses[] = {{12, "TIFF", "Multi-page TIFF image"},
                                        {13, "TIFFPAGE", "Single-page TIFF image"},
                                        {73, "BMP", "Bitmap image"},
                                        {207, "JPEG", "JPEG image"}};
// These ids share a table with the mime lines of a description, so a described type that clashes
// with one of them is reported as a conflict when seed inserts it.
const MimeType kDefaultMimes[] = {{1, "image/tiff", "TIFF image"},
                                  {2, "image/bmp", "Bitmap image"},
                                  {3, "image/jpeg", "JPEG image"},
                                  {4, "text/plain", "Plain text"}};
struct DefaultType {
  uint16_t id;
  const char* name;
  int classification;
};
// Added to each seeded server, so ids 1 to 5 are in use there before the described item types are
// inserted. The first two names are also the ones an itemtype line accepts after part.
const DefaultType kDefaultTypes[] = {{1, "KQRBASE", 3},
                                     {2, "KQRBASETEXT", 3},
                                     {3, "*NOINDEX", 2},
                                     {4, "NOINDEX", 2},
                                     {5, "*KLV$SYSTEM", 2}};

// Reads the description line by line into ServerSeed entries and stops at the first error, naming
// its line. Position is the only context: a line belongs to the last server, and an attr line to
// that server's last item type.
class Parser {
 public:
  // Keeps a reference to the text, not a copy, so the string must outlive the parser.
  explicit Parser(const std::string& text) : text_(text) {}

  Status run(std::vector<ServerSeed>* out) {
    size_t pos = 0;
    bool header = false;
    // The <= lets a text that ends in a newline yield one more, empty line, which is skipped; for
    // "a\n" that is pos 2 with size 2. A last line without a newline is read in full.
    while (pos <= text_.size()) {
      size_t nl = text_.find('\n', pos);
      if (nl == std::string::npos) nl = text_.size();
      std::string line = text_.substr(pos, nl - pos);
      pos = nl + 1;
      ++lineNo_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<std::string> tok;
      if (!tokenize(line, &tok)) return bad("unterminated or malformed quote");
      // Blank and # lines may stand before the header too. tok[0][0] is valid because a token has
      // at least one byte: a quoted one, even if empty, carries its marker. A # later in a line
      // does not start a comment.
      if (tok.empty() || tok[0][0] == '#') continue;
      if (!header) {
        if (tok.size() != 2 || tok[0] != "qelrepo-seed" || tok[1] != "1")
          return bad("the first line must be \"qelrepo-seed 1\"");
        header = true;
        continue;
      }
      Status st = line_(tok, out);
      if (!st.ok()) return st;
    }
    // Also reached by a text of nothing but blank and # lines. A header alone passes, and seed
    // then has no server to write.
    if (!header) return bad("empty description");
    return {};
  }

 private:
  Status bad(const std::string& why) {
    Status st;
    st.code = kBadArgument;
    st.detail = "line " + std::to_string(lineNo_) + ": " + why;
    return st;
  }

  // Words and quoted texts ("\\" and "\"" inside quotes); quoted tokens keep a leading '\x01'
  // so that a quoted "#" or keyword stays a text.
  static bool tokenize(const std::string& line, std::vector<std::string>* tok) {
    // The line server "a\"b" gives two tokens: server, and the marker followed by a"b. A quote
    // opens a text only at the start of a token; inside a bare word it is an ordinary character.
    size_t i = 0;
    while (i < line.size()) {
      if (line[i] == ' ' || line[i] == '\t') {
        ++i;
        continue;
      }
      std::string t;
      if (line[i] == '"') {
        t = "\x01";
        ++i;
        bool closed = false;
        while (i < line.size()) {
          char c = line[i++];
          if (c == '"') {
            closed = true;
            break;
          }
          if (c == '\\') {
            if (i >= line.size()) return false;
            c = line[i++];
            // Only a backslash and a quote may follow a backslash; something like \n makes the
            // line malformed instead of being taken over as it stands.
            if (c != '\\' && c != '"') return false;
          }
          t += c;
        }
        if (!closed) return false;
      } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') t += line[i++];
      }
      tok->push_back(std::move(t));
    }
    return true;
  }

  static bool isText(const std::string& t) { return !t.empty() && t[0] == '\x01'; }
  static std::string textOf(const std::string& t) { return t.substr(1); }

  // Takes plain decimal digits, without a sign, and checks lo and hi inclusively; "007" is 7. Ten
  // digits at most fit a 64-bit long, so std::stol gets no number it cannot hold. A quoted number
  // is a text and is refused. v may be changed even when the answer is false.
  bool number(const std::string& t, long lo, long hi, long* v) {
    if (t.empty() || isText(t) || t.size() > 10) return false;
    for (char c : t)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *v = std::stol(t);
    return *v >= lo && *v <= hi;
  }

  // i may lie past the end, which spares the callers a size check for a missing name. maxLen
  // counts bytes, not characters. Control characters are refused, while bytes from 0x80 up pass,
  // so UTF-8 names are possible.
  bool name(const std::vector<std::string>& tok, size_t i, size_t maxLen, std::string* out) {
    if (i >= tok.size() || !isText(tok[i])) return false;
    *out = textOf(tok[i]);
    if (out->empty() || out->size() > maxLen) return false;
    for (unsigned char c : *out)
      if (c < 0x20 || c == 0x7f) return false;
    return true;
  }

  // Needs the keyword in tok[0]. A quoted keyword begins with the marker and so matches none of
  // the words.
  Status line_(const std::vector<std::string>& tok, std::vector<ServerSeed>* out) {
    const std::string& kw = tok[0];
    if (kw == "server") {
      ServerSeed s;
      if (tok.size() != 2 || !name(tok, 1, 52, &s.name)) return bad("server \"name\" (1 to 52 bytes)");
      out->push_back(std::move(s));
      return {};
    }
    if (out->empty()) return bad("a server line must come first");
    // Stays valid for the rest of the call, as out grows only in the server branch, which has
    // returned by now.
    ServerSeed& s = out->back();
    if (kw == "user") return user(tok, &s);
    if (kw == "attribute") return attribute(tok, &s);
    if (kw == "itemtype") return itemType(tok, &s);
    if (kw == "attr") return typeAttr(tok, &s);
    if (kw == "contentclass" || kw == "mime") {
      long id = 0;
      std::string n, d;
      const bool mime = kw == "mime";
      // Content classes may have id 0, MIME types start at 1. The size test on the description
      // counts the marker byte, so 254 bytes of text are the most; an empty description is fine.
      if (tok.size() != 4 || !number(tok[1], mime ? 1 : 0, 65535, &id) ||
          !name(tok, 2, mime ? 32 : 32, &n) || !isText(tok[3]) || tok[3].size() > 255)
        return bad(kw + " <id> \"name\" \"description\"");
      d = textOf(tok[3]);
      if (mime)
        s.mimes.push_back({static_cast<uint16_t>(id), n, d});
      else
        s.classes.push_back({static_cast<uint16_t>(id), n, d});
      return {};
    }
    return bad("unknown line \"" + kw + "\"");
  }

  // The settings after the name come in pairs and in free order; a repeated one replaces the
  // earlier. The hash is made after the last pair, so iterations may follow the password.
  Status user(const std::vector<std::string>& tok, ServerSeed* s) {
    UserSeed u;
    std::string password;
    bool havePassword = false;
    if (!name(tok, 1, 64, &u.name)) return bad("user \"name\" password \"...\" [warning N] [iterations N]");
    for (size_t i = 2; i < tok.size(); i += 2) {
      if (i + 1 >= tok.size()) return bad("user: " + tok[i] + " needs a value");
      long v = 0;
      // A size above 1 means at least one byte after the marker, so an empty password is refused.
      if (tok[i] == "password" && isText(tok[i + 1]) && tok[i + 1].size() > 1) {
        password = textOf(tok[i + 1]);
        havePassword = true;
      } else if (tok[i] == "warning" && number(tok[i + 1], 2, 3357, &v) &&
                 (v == 3355 || v == 3356 || v == 3357)) {
        // The value decides the field. "warning 3356" lands here; "warning 2" passes the range but
        // none of the three comparisons, and falls through to the next branch.
        u.warning7 = static_cast<int>(v);
      } else if (tok[i] == "warning" && number(tok[i + 1], 2, 6, &v) && (v == 2 || v == 6)) {
        u.warning8 = static_cast<int>(v);
      } else if (tok[i] == "iterations" &&
                 number(tok[i + 1], qelsys::kPasswordMinIterations,
                        qelsys::kPasswordMaxIterations, &v)) {
        u.iterations = static_cast<unsigned>(v);
      } else {
        return bad("user: bad " + tok[i] + " (warnings are 3355, 3356, 3357, 2 or 6)");
      }
    }
    if (!havePassword) return bad("user: a password is needed");
    uint8_t salt[qelsys::kPasswordSaltSize];
    uint8_t hash[qelsys::kPasswordHashSize];
    // Each user gets a random salt, so equal passwords give different hashes. Either call failing
    // makes the line an error, and no user is added.
    bool ok = qelsys::randomBytes(salt, sizeof salt) &&
              qelsys::derivePasswordHash(password, salt, sizeof salt, u.iterations, hash);
    // Wiped before ok is looked at, so that the failing path clears this copy as well.
    qelsys::cleanse(password.data(), password.size());
    if (!ok) return bad("user: the password cannot be hashed");
    u.salt.assign(reinterpret_cast<char*>(salt), sizeof salt);
    u.hash.assign(reinterpret_cast<char*>(hash), sizeof hash);
    qelsys::cleanse(hash, sizeof hash);
    s->users.push_back(std::move(u));
    return {};
  }

  // Declares an attribute of the server; typeAttr later attaches it to item types by name. Numbers
  // 1 to 65533 are accepted as ids, and a type word in quotes matches no entry of kTypes.
  Status attribute(const std::vector<std::string>& tok, ServerSeed* s) {
    AttrDef d;
    long id = 0;
    if (tok.size() < 4 || !number(tok[1], 1, 65533, &id) || !name(tok, 2, 15, &d.name))
      return bad("attribute <id 1..65533> \"name\" (1 to 15 bytes) <type> [length N] "
                 "[precision N] [scale N]");
    d.id = static_cast<uint16_t>(id);
    d.type = 0;
    for (const auto& t : kTypes)
      if (tok[3] == t.name) d.type = t.code;
    if (d.type == 0) return bad("attribute: unknown type " + tok[3]);
    // Defaults for a decimal whose line names neither setting. They are set before the loop so
    // that the line can override them.
    if (d.type == kDecimal) {
      d.precision = 15;
      d.scale = 0;
    }
    for (size_t i = 4; i < tok.size(); i += 2) {
      long v = 0;
      if (i + 1 >= tok.size() || !number(tok[i + 1], 0, 32000, &v)) return bad("attribute: bad " + tok[i]);
      if (tok[i] == "length")
        d.length = static_cast<int>(v);
      else if (tok[i] == "precision" && d.type == kDecimal && v >= 1 && v <= 31)
        d.precision = static_cast<int>(v);
      else if (tok[i] == "scale" && d.type == kDecimal)
        d.scale = static_cast<int>(v);
      else
        return bad("attribute: bad " + tok[i]);
    }
    // Checked after the loop because precision and scale may come in either order. "scale 20"
    // alone fails against the default precision of 15, while "scale 20 precision 31" passes.
    if (d.scale > d.precision) return bad("attribute: scale above precision");
    s->attrs.push_back(std::move(d));
    return {};
  }

  Status itemType(const std::vector<std::string>& tok, ServerSeed* s) {
    ItemTypeDef t;
    long id = 0;
    if (tok.size() < 3 || !number(tok[1], 1, 65535, &id) || !name(tok, 2, 32, &t.name))
      return bad("itemtype <id> \"name\" (1 to 32 bytes) [classification N] [text] "
                 "[foreignkeys] [part \"KQRBASE\"|\"KQRBASETEXT\"]");
    t.id = static_cast<uint16_t>(id);
    // Options that take a value step i once more to pass over it. part may be repeated, and each
    // use adds a relation; their order becomes seq in the database.
    for (size_t i = 3; i < tok.size(); ++i) {
      long v = 0;
      if (tok[i] == "text") {
        t.textSearchable = true;
      } else if (tok[i] == "foreignkeys") {
        t.foreignKeys = true;
      } else if (tok[i] == "classification" && i + 1 < tok.size() &&
                 number(tok[i + 1], 0, 255, &v)) {
        t.classification = static_cast<int>(v);
        ++i;
      } else if (tok[i] == "part" && i + 1 < tok.size() && isText(tok[i + 1]) &&
                 (textOf(tok[i + 1]) == "KQRBASE" || textOf(tok[i + 1]) == "KQRBASETEXT")) {
        t.relations.push_back(textOf(tok[i + 1]));
        ++i;
      } else {
        return bad("itemtype: bad " + tok[i]);
      }
    }
    s->types.push_back(std::move(t));
    return {};
  }

  // Needs an itemtype line before it on the same server, and an attribute line that has already
  // declared the name. The definition is copied into the item type, so it no longer depends on the
  // server's list.
  Status typeAttr(const std::vector<std::string>& tok, ServerSeed* s) {
    if (s->types.empty()) return bad("attr lines follow an itemtype line");
    ItemTypeAttr a;
    if (!name(tok, 1, 15, &a.def.name)) return bad("attr \"name\" [required] [default \"text\"] [unique]");
    const AttrDef* def = nullptr;
    for (const auto& d : s->attrs)
      if (d.name == a.def.name) def = &d;
    if (!def) return bad("attr: no attribute \"" + a.def.name + "\" on this server");
    a.def = *def;
    for (size_t i = 2; i < tok.size(); ++i) {
      if (tok[i] == "required") {
        a.nullable = false;
      } else if (tok[i] == "unique") {
        a.unique = true;
      } else if (tok[i] == "default" && i + 1 < tok.size() && isText(tok[i + 1]) &&
                 tok[i + 1].size() > 1) {
        a.hasDefault = true;
        a.defaultValue = textOf(tok[++i]);
        // Parsing the default here brings a bad one to light with its line number, not later when
        // an item is created. The parsed form then replaces the written text and is what seed
        // stores.
        std::string stored;
        Status st = parseValue(a.def, a.defaultValue, &stored);
        if (!st.ok()) return bad("attr: default: " + st.detail);
        a.defaultValue = stored;
      } else {
        return bad("attr: bad " + tok[i]);
      }
    }
    // Compared by id before the push, so the item type is left as it was when the attribute is
    // already there.
    for (const auto& have : s->types.back().attrs)
      if (have.def.id == a.def.id) return bad("attr: listed twice");
    s->types.back().attrs.push_back(std::move(a));
    return {};
  }

  const std::string& text_;
  int lineNo_ = 0;
};

Status conflict(const std::string& what) {
  Status st;
  st.code = kSeedConflict;
  st.detail = what;
  return st;
}

// Runs one insert; a constraint failure is a conflict of the description.
Status insert(sqlite3* db, Stmt& q, const std::string& what) {
  // SQLite's extended codes keep the primary code in their low byte: 2067, a broken unique
  // constraint, gives 2067 & 0xff = 19, which is SQLITE_CONSTRAINT. Masking catches each kind of
  // constraint failure, whichever form the code comes in.
  int rc = q.step();
  if (rc == SQLITE_DONE) return {};
  if ((rc & 0xff) == SQLITE_CONSTRAINT || (sqlite3_extended_errcode(db) & 0xff) == SQLITE_CONSTRAINT)
    return conflict(what + " exists already");
  return sqlFail(db, what.c_str());
}

}  // namespace

Status Repository::seed(const std::string& description) {
  std::vector<ServerSeed> servers;
  // Parsing, password hashing included, is finished before the lock is taken. A faulty description
  // thus costs no transaction, and other callers do not wait for the hashing.
  Status st = Parser(description).run(&servers);
  if (!st.ok()) return st;
  for (auto& s : servers) {
    // Each default goes to the front, so the defaults end up in reverse order ahead of the
    // described entries. They are inserted first, and in a clash the described entry is the one
    // reported. Coming after the parse, they cannot receive attr lines.
    for (const auto& c : kDefaultClasses) s.classes.insert(s.classes.begin(), c);
    for (const auto& m : kDefaultMimes) s.mimes.insert(s.mimes.begin(), m);
    for (const auto& d : kDefaultTypes) {
      ItemTypeDef t;
      t.id = d.id;
      t.name = d.name;
      t.classification = d.classification;
      s.types.insert(s.types.begin(), t);
    }
  }
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, true);
  if (!txn.status().ok()) return txn.status();
  sqlite3* db = impl_->db;
  for (const auto& s : servers) {
    Stmt qs(db, "INSERT INTO servers(name) VALUES(?)");
    qs.bind(1, s.name);
    if (!(st = insert(db, qs, "server " + s.name)).ok()) return st;
    // Must be fetched before the next insert changes it. The rows below are tied to this new id,
    // so seeding adds whole servers and does not extend one that exists.
    const int64_t sid = sqlite3_last_insert_rowid(db);
    for (const auto& u : s.users) {
      Stmt q(db,
             "INSERT INTO users(server, name, salt, hash, iterations, warning7, warning8)"
             " VALUES(?, ?, ?, ?, ?, ?, ?)");
      // Salt and hash are bound as blobs because they are arbitrary bytes, in which a zero may
      // occur.
      q.bind(1, sid).bind(2, u.name).bindBlob(3, u.salt).bindBlob(4, u.hash);
      q.bind(5, u.iterations).bind(6, u.warning7).bind(7, u.warning8);
      if (!(st = insert(db, q, "user " + u.name)).ok()) return st;
    }
    for (const auto& a : s.attrs) {
      Stmt q(db,
             "INSERT INTO attrs(server, id, name, type, length, precision, scale)"
             " VALUES(?, ?, ?, ?, ?, ?, ?)");
      q.bind(1, sid).bind(2, a.id).bind(3, a.name).bind(4, a.type).bind(5, a.length);
      q.bind(6, a.precision).bind(7, a.scale);
      if (!(st = insert(db, q, "attribute " + a.name)).ok()) return st;
    }
    for (const auto& t : s.types) {
      Stmt q(db,
             "INSERT INTO itemtypes(server, id, name, classification, textsearch, foreignkeys)"
             " VALUES(?, ?, ?, ?, ?, ?)");
      q.bind(1, sid).bind(2, t.id).bind(3, t.name).bind(4, t.classification);
      q.bind(5, t.textSearchable ? 1 : 0).bind(6, t.foreignKeys ? 1 : 0);
      if (!(st = insert(db, q, "item type " + t.name + " or its id")).ok()) return st;
      for (size_t i = 0; i < t.relations.size(); ++i) {
        Stmt r(db, "INSERT INTO relations(server, itemtype, seq, target) VALUES(?, ?, ?, ?)");
        r.bind(1, sid).bind(2, t.id).bind(3, static_cast<int64_t>(i)).bind(4, t.relations[i]);
        if (!(st = insert(db, r, "relation")).ok()) return st;
      }
      // seq keeps the order of the attr lines. The row stores the attribute's id, not its type or
      // length, which are in attrs; those rows were written earlier for the same server.
      for (size_t i = 0; i < t.attrs.size(); ++i) {
        const auto& a = t.attrs[i];
        Stmt r(db,
               "INSERT INTO typeattrs(server, itemtype, seq, attr, nullable, hasdefault, defval,"
               " isunique) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
        r.bind(1, sid).bind(2, t.id).bind(3, static_cast<int64_t>(i)).bind(4, a.def.id);
        // defval is bound even without a default, so hasdefault is what tells the two cases apart.
        r.bind(5, a.nullable ? 1 : 0).bind(6, a.hasDefault ? 1 : 0).bind(7, a.defaultValue);
        r.bind(8, a.unique ? 1 : 0);
        if (!(st = insert(db, r, "item type attribute " + a.def.name)).ok()) return st;
      }
    }
    for (const auto& c : s.classes) {
      Stmt q(db, "INSERT INTO contentclasses(server, id, name, description) VALUES(?, ?, ?, ?)");
      q.bind(1, sid).bind(2, c.id).bind(3, c.name).bind(4, c.description);
      if (!(st = insert(db, q, "content class " + std::to_string(c.id))).ok()) return st;
    }
    for (const auto& m : s.mimes) {
      Stmt q(db, "INSERT INTO mimetypes(server, id, name, display) VALUES(?, ?, ?, ?)");
      q.bind(1, sid).bind(2, m.id).bind(3, m.name).bind(4, m.displayName);
      if (!(st = insert(db, q, "MIME type " + m.name)).ok()) return st;
    }
  }
  // The returns above leave before this commit, so a conflict in the last server also keeps the
  // earlier ones from being added.
  return txn.commit();
}

}  // namespace qelrepo
