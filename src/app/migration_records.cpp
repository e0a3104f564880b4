#include "app/migration_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "app/file_status.h"
#include "app/migration_texts.h"
#include "dictionary/catalogue.h"
#include "runtime/base/datetime.h"
#include "runtime/base/text.h"
#include "runtime/files/files.h"

namespace app {
namespace {

// A field of the record by its name: its place in the buffer and its size.
struct FieldArea {
  uint8_t* data;
  size_t size;
};

FieldArea RecordFieldArea(rt::FileBlock& file, std::string_view name) {
  const rt::TypeRecord& rec = *file.decl().record;
  for (const rt::ValueField& f : rt::ValueFieldsOf(rec))
    if (f.name == name) return {file.buffer() + rec.entry(f.entry).offset, rec.entry(f.entry).size};
  throw std::logic_error("no field " + std::string(name) + " in " + file.decl().label);
}

// Why the record just read could not be read.
std::string ReadProblem() { return FileStatus::OfLast().ReadProblem(); }

// A real as a driver may give it back: rounded to 15 significant digits, as
// the SQLite ODBC driver reads a REAL (the server keeps all 17), -0 as 0. A
// value of 15 digits or fewer stays as it is.
double AsReadBack(double v) {
  if (!std::isfinite(v)) return v;
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", v);
  const double read = std::strtod(text, nullptr);
  return read == 0 ? 0.0 : read;
}

// A record's bytes as they compare with a row read from the server: its reals
// as a driver gives them back. A record carried and read again is then the
// same, whichever driver read it.
class ComparedBytes {
 public:
  explicit ComparedBytes(const rt::FileBlock& file) {
    const rt::TypeRecord& rec = *file.decl().record;
    for (const rt::ValueField& f : rt::ValueFieldsOf(rec))
      if (rec.entry(f.entry).type == rt::FieldType::Real) reals_.push_back(rec.entry(f.entry).offset);
  }
  // A hash of the record's bytes, to tell a row from another of the same key.
  size_t Hash(const rt::FileBlock& file) { return std::hash<std::string_view>{}(Of(file.buffer(), file.length(), a_)); }
  bool Same(const uint8_t* x, const uint8_t* y, size_t size) { return Of(x, size, a_) == Of(y, size, b_); }

 private:
  std::string_view Of(const uint8_t* record, size_t size, std::string& room) const {
    const std::string_view bytes(reinterpret_cast<const char*>(record), size);
    if (reals_.empty()) return bytes;
    room.assign(bytes);
    for (const uint32_t at : reals_) {
      if (size_t{at} + sizeof(double) > size) continue;
      double v = 0;
      std::memcpy(&v, room.data() + at, sizeof v);
      v = AsReadBack(v);
      std::memcpy(room.data() + at, &v, sizeof v);
    }
    return room;
  }
  std::vector<uint32_t> reals_;  // the places of the record's reals
  std::string a_, b_;            // rooms for the two records compared
};

// A record's key as a message names it: each field's value, without prefixes.
std::string KeyText(rt::FileBlock& file, const rt::KeyDescriptor& key) {
  const rt::TypeRecord& rec = *file.decl().record;
  std::string out;
  for (int32_t c : key.components) {
    const rt::TypeEntry& e = rec.entry(c < 0 ? -c : c);
    const uint8_t* p = file.buffer() + e.offset;
    std::string value;
    switch (e.type) {
      case rt::FieldType::Byte: value = std::to_string(p[0]); break;
      case rt::FieldType::Long: { int32_t v; std::memcpy(&v, p, 4); value = std::to_string(v); break; }
      case rt::FieldType::ULong: { uint32_t v; std::memcpy(&v, p, 4); value = std::to_string(v); break; }
      case rt::FieldType::CString: value = "\"" + rt::CStringValue(reinterpret_cast<const char*>(p), e.size) + "\""; break;
      default: value = "\"" + std::string(rt::CLIP(std::string_view(reinterpret_cast<const char*>(p), e.size))) + "\"";
    }
    out += (out.empty() ? "" : " ") + value;
  }
  return out;
}

}  // namespace

rt::KeyDescriptor& KeyByLabel(rt::FileBlock& file, std::string_view label) {
  for (rt::KeyDescriptor& k : file.keys())
    if (k.label == label) return k;
  throw std::logic_error("no key " + std::string(label));
}

rt::KeyDescriptor& PrimaryKeyOf(rt::FileBlock& file) {
  for (rt::KeyDescriptor& k : file.keys())
    if (k.attrs & rt::kKeyPrimary) return k;
  throw std::logic_error("no primary key in " + file.decl().label);
}

std::string RecordText(rt::FileBlock& file, std::string_view name) {
  const FieldArea f = RecordFieldArea(file, name);
  return rt::CStringValue(reinterpret_cast<const char*>(f.data), f.size);
}
void SetRecordText(rt::FileBlock& file, std::string_view name, std::string_view text) {
  const FieldArea f = RecordFieldArea(file, name);
  rt::AssignCString(reinterpret_cast<char*>(f.data), f.size, text);
}
void SetRecordDate(rt::FileBlock& file, std::string_view name, int32_t standardDate) {
  rt::DateToStorage(standardDate).Store(RecordFieldArea(file, name).data);
}
void SetRecordTime(rt::FileBlock& file, std::string_view name, int32_t standardTime) {
  rt::TimeToStorage(standardTime).Store(RecordFieldArea(file, name).data);
}

CopyPlan::CopyPlan(const rt::TypeRecord& from, const rt::TypeRecord& to, std::string_view keepEmpty) {
  const std::vector<rt::ValueField> sourceFields = rt::ValueFieldsOf(from);
  for (const rt::ValueField& f : rt::ValueFieldsOf(to)) {
    const rt::TypeEntry& e = to.entry(f.entry);
    Step step{Op::Raw, e.offset, e.size, 0, 0};
    if (f.name.ends_with(dict::kTimePartSuffix)) {
      step.op = Op::EmptyTime;
    } else if (f.name.ends_with(dict::kDatePartSuffix)) {
      step.op = Op::Jan1900;
    } else {
      if (f.name == keepEmpty) continue;
      const auto src = std::find_if(sourceFields.begin(), sourceFields.end(),
                                    [&](const rt::ValueField& s) { return s.name == f.name; });
      if (src == sourceFields.end()) continue;
      const rt::TypeEntry& se = from.entry(src->entry);
      step.from = se.offset;
      step.fromSize = se.size;
      step.op = e.type == rt::FieldType::Date    ? Op::Date
                : e.type == rt::FieldType::Time  ? Op::Time
                : e.type == rt::FieldType::CString ? Op::CString
                                                    : Op::Raw;
    }
    steps_.push_back(step);
  }
}


void CopyPlan::Fill(const rt::FileBlock& source, rt::FileBlock& target) const {
  target.ClearRecord();
  const uint8_t* in = source.buffer();
  uint8_t* out = target.buffer();
  for (const Step& s : steps_) {
    switch (s.op) {
      case Op::EmptyTime: rt::TimeToStorage(0).Store(out + s.to); break;
      case Op::Jan1900: rt::kDateOfLoneTime.Store(out + s.to); break;
      case Op::Date:
        rt::DateToStorage(rt::DateFromStorage(rt::DateStorage::Load(in + s.from))).Store(out + s.to);
        break;
      case Op::Time:
        rt::TimeToStorage(rt::TimeFromStorage(rt::TimeStorage::Load(in + s.from))).Store(out + s.to);
        break;
      case Op::CString:
        // Copied from the field's area itself: no string is made per field.
        rt::AssignCString(reinterpret_cast<char*>(out + s.to), s.toSize,
                          rt::CStringView(reinterpret_cast<const char*>(in + s.from), s.fromSize));
        break;
      case Op::Raw: std::memcpy(out + s.to, in + s.from, std::min(s.toSize, s.fromSize)); break;
    }
  }
}

constexpr size_t kKeysShown = 5;

namespace {

// One record, filled into the table's: added, or, where the table holds its
// key, passed over when the row there is the same in every field (it arrived
// before) and counted as not taken otherwise. The rows read beside, where
// given, answer for a key they hold without the server. False, with the
// problem, when any other refusal ends the copy.
bool CarryOne(rt::FileBlock& target, rt::KeyDescriptor& key, std::vector<uint8_t>& record, const TableRows* beside,
              ComparedBytes& compared, Carried& out) {
  const auto notTaken = [&] {
    if (++out.notTaken <= kKeysShown) out.notTakenKeys.push_back(KeyText(target, key));
  };
  if (beside) {
    if (const auto found = beside->find(KeyText(target, key)); found != beside->end()) {
      if (found->second != compared.Hash(target)) notTaken();
      return true;
    }
  }
  const FileStatus added = run::Add(target);
  if (added) return true;
  if (!added.Is(rt::kCreatesDuplicateKey)) {
    out.problem = added.text();
    return false;
  }
  // A refusal answered as a duplicate whose key the table does not hold is
  // some other constraint (a server may give all of them one code).
  std::memcpy(record.data(), target.buffer(), record.size());
  if (const FileStatus found = run::Get(target, key); !found) {
    out.problem = found.Is(rt::kRecordNotFound) ? added.text() : found.text();
    return false;
  }
  const bool same = compared.Same(record.data(), target.buffer(), record.size());
  std::memcpy(target.buffer(), record.data(), record.size());
  if (!same) notTaken();
  return true;
}

}  // namespace

void CarryRows(rt::FileBlock& source, rt::FileBlock& target, const CopyPlan& plan, Carried& out,
               RepaintThrottle& painter, bool held, const TableRows* beside) {
  rt::SETkey(PrimaryKeyOf(source));
  rt::KeyDescriptor& key = PrimaryKeyOf(target);
  std::vector<uint8_t> record(target.length());
  ComparedBytes compared(target);
  for (;;) {
    const FileStatus read = run::Next(source);
    if (read.Is(rt::kRecordNotAvailable)) {
      // Rows held back to go together are sent now: their refusal is the carry's.
      if (held) return;
      if (const FileStatus flushed = run::Flush(target); !flushed) out.problem = flushed.text();
      return;
    }
    if (!read) {
      out.problem = read.ReadProblem();
      out.unreadable = true;
      return;
    }
    painter.Tick();
    plan.Fill(source, target);
    if (!CarryOne(target, key, record, beside, compared, out)) return;
  }
}

std::string KeysText(const KeyList& keys) {
  std::string out;
  for (const std::string& k : keys.first) out += (out.empty() ? "" : ", ") + k;
  if (keys.count > keys.first.size())
    out += " y " + migration_texts::Count(keys.count - keys.first.size(), "otro", "otros");
  return out;
}

std::string NotTakenKeys(const Carried& c) { return KeysText({c.notTaken, c.notTakenKeys}); }

TableRows ReadTableRows(rt::FileBlock& table, RepaintThrottle& painter, std::string& problem) {
  rt::KeyDescriptor& key = PrimaryKeyOf(table);
  TableRows rows;
  ComparedBytes compared(table);
  rt::SETkey(key);
  for (;;) {
    rt::NEXT(table);
    if (rt::LastErrorCode() == rt::kRecordNotAvailable) return rows;
    if (rt::LastErrorCode() != rt::kNoError) {
      problem = rt::ErrorTextForMessage();
      return {};
    }
    painter.Tick();
    rows.emplace(KeyText(table, key), compared.Hash(table));
  }
}

Compared CompareWithTable(rt::FileBlock& source, rt::FileBlock& table, const CopyPlan& plan, RepaintThrottle& painter) {
  Compared out;
  auto note = [](KeyList& list, std::string key) {
    if (++list.count <= kKeysShown) list.first.push_back(std::move(key));
  };
  rt::KeyDescriptor& key = PrimaryKeyOf(table);
  const TableRows rows = ReadTableRows(table, painter, out.problem);
  if (!out.problem.empty()) return out;
  ComparedBytes compared(table);
  rt::SETkey(PrimaryKeyOf(source));
  for (;;) {
    rt::NEXT(source);
    if (rt::LastErrorCode() == rt::kRecordNotAvailable) return out;
    if (rt::LastErrorCode() != rt::kNoError) {
      out.problem = ReadProblem();
      out.unreadable = true;
      return out;
    }
    painter.Tick();
    plan.Fill(source, table);
    std::string keyText = KeyText(table, key);
    const auto found = rows.find(keyText);
    if (found == rows.end()) note(out.missing, std::move(keyText));
    else if (found->second != compared.Hash(table)) note(out.differing, std::move(keyText));
  }
}

Carried OpenLocalFile(rt::FileBlock& local) {
  Carried c;
  const FileStatus opened = run::Open(local);
  if (opened.Is(rt::kFileNotFound)) return c;
  c.present = true;
  if (!opened) c.problem = opened.ReadProblem();
  return c;
}

void ReadThrough(rt::FileBlock& local, Carried& c, RepaintThrottle& painter) {
  FileStatus read;
  do {
    painter.Tick();
    read = run::Next(local);
  } while (read);
  if (read.Is(rt::kRecordNotAvailable)) return;
  c.problem = read.ReadProblem();
  rt::CLOSE(local);
}

std::string KeyFields(const rt::FileBlock& file, const rt::KeyDescriptor& key) {
  std::string out;
  for (const rt::ValueField& f : rt::ValueFieldsOf(*file.decl().record))
    for (int32_t c : key.components)
      if (f.entry == (c < 0 ? -c : c)) out += (out.empty() ? "" : ", ") + f.name;
  return out;
}


}  // namespace app
