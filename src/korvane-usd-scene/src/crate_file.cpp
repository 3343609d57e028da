/*
 * Decodes a crate file section by section into a CrateFile, refusing the first thing that does not
 * fit. Reader finds the sections through the table of contents, then fills the output in
 * dependency order: later sections hold indices into earlier ones, and these are range-checked as
 * they are read. The path tree is flattened into full path texts along the way. Code that walks a
 * finished CrateFile can therefore index without further checks, but after a Damage the output is
 * only partly filled.
 */
#include "crate_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "velor_utils/format.hpp"
#include "velor_utils/utf8.hpp"

namespace korvane_usd_scene::crate {

namespace {

constexpr std::string_view kMagic = "PXR-USDC";
// The oldest crate version whose sections this reader knows (compressed
// tokens, integer runs and path trees), and the newest major version.
constexpr std::uint8_t kOldestMinor = 4;

// Path texts of a layer together may not outgrow the file by more than this
// factor (beyond a floor): deep paths of long names would otherwise cost
// memory quadratic in the file.
constexpr std::size_t kPathTextFactor = 16;
// The floor applies to files up to 1 MiB (16 MiB / 16). A 2 MiB file may have 32 MiB of path
// texts.
constexpr std::size_t kPathTextFloor = std::size_t{16} << 20;

// A section's place in the whole file, in bytes. header() checks that start + size stays within
// the file, so section() can add the two without overflow.
struct SectionRange {
    std::size_t start = 0;
    std::size_t size = 0;
    bool present = false;
};

// One pass over one file. The section methods share sections_, which header() fills, and out_,
// where each leaves the tables that later ones check against.
class Reader {
public:
    // The output keeps a view of the bytes, not a copy, so the caller's buffer must outlive the
    // CrateFile.
    Reader(std::string_view bytes, CrateFile& out) : bytes_(bytes), out_(out) { out_.bytes = bytes; }

    std::optional<Damage> run() {
        // The order matters: strings, fields and paths check token indices, field sets check field
        // indices, and specs check both paths and field sets. Moved earlier, a step would test
        // against an empty table and refuse good files.
        if (auto d = header()) return d;
        if (auto d = tokens()) return d;
        if (auto d = strings()) return d;
        if (auto d = fields()) return d;
        if (auto d = field_sets()) return d;
        if (auto d = paths()) return d;
        return specs();
    }

private:
    static Damage damage(std::string section, std::string detail) { return {std::move(section), std::move(detail)}; }

    std::optional<Damage> header() {
        Cursor c(bytes_);
        const auto magic = c.take(kMagic.size());
        if (!magic || *magic != kMagic) return damage("header", "no crate signature");
        // Eight bytes are set aside for the version, but only the first three are read. The offset
        // of the table of contents follows them.
        const auto version = c.take(8);
        std::uint64_t toc = 0;
        if (!version || !c.read(toc)) return damage("header", "truncated");
        for (int i = 0; i < 3; ++i) out_.version[i] = static_cast<std::uint8_t>((*version)[std::size_t(i)]);
        if (out_.version[0] != 0 || out_.version[1] < kOldestMinor)
            return damage("header", fmt::format("crate version {}.{}.{} is not supported (0.{}.0 to 0.x are)",
                                                out_.version[0], out_.version[1], out_.version[2], kOldestMinor));
        if (toc > bytes_.size()) return damage("table of contents", "its offset is past the end of the file");
        Cursor t(bytes_, std::size_t(toc), bytes_.size());
        std::uint64_t count = 0;
        if (!t.read(count)) return damage("table of contents", "truncated");
        constexpr std::size_t kEntry = 16 + 8 + 8;
        // Dividing avoids the overflow that count * 32 could have. It also proves that every entry
        // is there in full, which is why the loop below dereferences take() and ignores what
        // read() returns.
        if (count > t.remaining() / kEntry) return damage("table of contents", fmt::format("{} sections past the end of the file", count));
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::string_view name_field = *t.take(16);
            std::uint64_t start = 0;
            std::uint64_t size = 0;
            t.read(start);
            t.read(size);
            // A name that fills all 16 bytes has no zero byte; find then gives npos, and the
            // minimum keeps the whole field.
            const std::string name(name_field.substr(0, std::min(name_field.find('\0'), name_field.size())));
            // The name is the file's bytes: quoted, so that any byte shows in the message.
            if (start > bytes_.size() || size > bytes_.size() - start)
                return damage(fmt::format("section {}", velor_utils::format::quoted(name)),
                              fmt::format("{} bytes at {} run past the end of the file", size, start));
            // If a name appears twice in the table, the later entry replaces the earlier one.
            sections_[name] = {std::size_t(start), std::size_t(size), true};
        }
        return std::nullopt;
    }

    // The cursor over a named section; a missing section fails.
    std::optional<Damage> section(const char* name, Cursor& out) {
        const auto it = sections_.find(name);
        if (it == sections_.end()) return damage(name, "the section is missing");
        out = Cursor(bytes_, it->second.start, it->second.start + it->second.size);
        return std::nullopt;
    }

    // Moves the cursor past the run it reads, so successive calls read runs stored back to back.
    // On success the vector holds exactly count integers.
    std::optional<Damage> ints(const char* name, Cursor& c, std::uint64_t count, std::vector<std::int32_t>& out) {
        if (auto problem = read_compressed_ints(c, count, out)) return damage(name, *problem);
        return std::nullopt;
    }

    std::optional<Damage> tokens() {
        Cursor c(bytes_, 0, 0);
        if (auto d = section("TOKENS", c)) return d;
        std::uint64_t count = 0, raw_size = 0, packed_size = 0;
        if (!c.read(count) || !c.read(raw_size) || !c.read(packed_size)) return damage("TOKENS", "truncated");
        // Has to come before the take() below, whose result is dereferenced unchecked.
        if (packed_size > c.remaining()) return damage("TOKENS", fmt::format("{} compressed bytes past the section", packed_size));
        // Every token ends in a zero byte.
        if (count > raw_size || raw_size > expansion_bound(std::size_t(packed_size)))
            return damage("TOKENS", fmt::format("{} tokens in {} bytes cannot come from {} compressed bytes", count, raw_size, packed_size));
        std::vector<char> raw;
        if (auto problem = decompress(*c.take(std::size_t(packed_size)), std::size_t(raw_size), raw)) return damage("TOKENS", *problem);
        // decompress treats raw_size as an upper limit only, so a stream that expands to less is
        // caught here.
        if (raw.size() != raw_size) return damage("TOKENS", fmt::format("expanded to {} bytes, not {}", raw.size(), raw_size));
        out_.tokens.reserve(std::size_t(count));
        std::string_view rest(raw.data(), raw.size());
        for (std::uint64_t i = 0; i < count; ++i) {
            // The bytes "a", 0, "bc", 0 with a count of 2 give the tokens "a" and "bc". Two zero
            // bytes in a row give an empty token, which is kept so that the indices of later
            // tokens stay right.
            const std::size_t end = rest.find('\0');
            if (end == std::string_view::npos) return damage("TOKENS", fmt::format("{} tokens where {} were announced", i, count));
            out_.tokens.emplace_back(rest.substr(0, end));
            rest.remove_prefix(end + 1);
        }
        return std::nullopt;
    }

    std::optional<Damage> strings() {
        Cursor c(bytes_, 0, 0);
        if (auto d = section("STRINGS", c)) return d;
        std::uint64_t count = 0;
        if (!c.read(count)) return damage("STRINGS", "truncated");
        // Each string is a 4-byte token index. With this bound the reads in the loop cannot run
        // short, so their results are ignored.
        if (count > c.remaining() / 4) return damage("STRINGS", fmt::format("{} strings past the section", count));
        out_.strings.resize(std::size_t(count));
        for (auto& s : out_.strings) {
            c.read(s);
            if (s >= out_.tokens.size()) return damage("STRINGS", fmt::format("token {} does not exist", s));
        }
        return std::nullopt;
    }

    // The section holds a run of name tokens, then an 8-byte size and an LZ4 stream of 8-byte
    // value representations, one for each name. The representations are stored as they are;
    // nothing here decodes them.
    std::optional<Damage> fields() {
        Cursor c(bytes_, 0, 0);
        if (auto d = section("FIELDS", c)) return d;
        std::uint64_t count = 0;
        if (!c.read(count)) return damage("FIELDS", "truncated");
        std::vector<std::int32_t> names;
        if (auto d = ints("FIELDS", c, count, names)) return d;
        std::uint64_t packed_size = 0;
        if (!c.read(packed_size) || packed_size > c.remaining())
            return damage("FIELDS", "the value representations run past the section");
        std::vector<char> reps;
        // The multiplication cannot overflow, since ints() has already refused counts too large
        // for a decompressed stream.
        if (auto problem = decompress(*c.take(std::size_t(packed_size)), std::size_t(count) * 8, reps))
            return damage("FIELDS", *problem);
        if (reps.size() != count * 8) return damage("FIELDS", "fewer value representations than fields");
        out_.fields.resize(std::size_t(count));
        for (std::size_t i = 0; i < out_.fields.size(); ++i) {
            // A negative number turns into a very large unsigned one, so the single range check
            // below refuses it too.
            const auto token = std::uint32_t(names[i]);
            if (token >= out_.tokens.size()) return damage("FIELDS", fmt::format("token {} does not exist", token));
            // LayerBuilder puts field names into its messages and uses some as metadata keys.
            if (!velor_utils::utf8::is_valid(out_.tokens[token]))
                return damage("FIELDS", fmt::format("the field name {} is not valid UTF-8",
                                                    velor_utils::format::quoted(out_.tokens[token])));
            out_.fields[i].token = token;
            std::memcpy(&out_.fields[i].rep, reps.data() + i * 8, 8);
        }
        return std::nullopt;
    }

    // The sets lie end to end in one flat list. With [0, 1, end, 2, end] the first set starts at
    // position 0 and the second at 3, and those positions are what a Spec's field_set holds.
    std::optional<Damage> field_sets() {
        Cursor c(bytes_, 0, 0);
        if (auto d = section("FIELDSETS", c)) return d;
        std::uint64_t count = 0;
        if (!c.read(count)) return damage("FIELDSETS", "truncated");
        std::vector<std::int32_t> raw;
        if (auto d = ints("FIELDSETS", c, count, raw)) return d;
        out_.field_sets.resize(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const auto index = std::uint32_t(raw[i]);
            if (index != CrateFile::kEndOfSet && index >= out_.fields.size())
                return damage("FIELDSETS", fmt::format("field {} does not exist", index));
            out_.field_sets[i] = index;
        }
        // LayerBuilder::each_field walks a set until it meets the end mark and has no other bound.
        // Without this check a walk over the last set could leave the vector.
        if (!out_.field_sets.empty() && out_.field_sets.back() != CrateFile::kEndOfSet)
            return damage("FIELDSETS", "the last field set is not terminated");
        return std::nullopt;
    }

    // Rebuilds full path texts from three parallel runs: the path index, the element token and the
    // jump of each tree entry. An explicit stack replaces recursion, so a deep tree cannot exhaust
    // the call stack.
    std::optional<Damage> paths() {
        Cursor c(bytes_, 0, 0);
        if (auto d = section("PATHS", c)) return d;
        std::uint64_t count = 0, encoded = 0;
        if (!c.read(count) || !c.read(encoded)) return damage("PATHS", "truncated");
        std::vector<std::int32_t> indexes, elements, jumps;
        if (auto d = ints("PATHS", c, encoded, indexes)) return d;
        if (auto d = ints("PATHS", c, encoded, elements)) return d;
        if (auto d = ints("PATHS", c, encoded, jumps)) return d;
        // The runs have already shown that encoded is plausible for the section, so this also
        // bounds the allocation for the paths.
        if (count > encoded) return damage("PATHS", fmt::format("{} paths from {} encoded entries", count, encoded));
        out_.paths.assign(std::size_t(count), std::string());
        std::vector<bool> set(std::size_t(count), false);
        std::size_t text_bytes = 0;
        const std::size_t text_cap = std::max(kPathTextFloor, bytes_.size() > kPathTextFloor / kPathTextFactor
                                                                   ? bytes_.size() * kPathTextFactor : kPathTextFloor);
        // Pre-order entries: a jump of -1 has a child next, -2 is a leaf, 0 a
        // sibling next, a positive jump a child next and a sibling that far on.
        struct Pending {
            std::size_t entry;
            std::int64_t parent;  // path index; -1 for the root entry
        };
        // Siblings still to be visited, each with its parent. With jumps -1, 2, -2, -2 for the
        // root, A, B and C, entry 1 stores entry 3 for later, B becomes "/A/B", and C is then
        // taken from the stack as "/C".
        std::vector<Pending> pending{{0, -1}};
        std::vector<bool> visited(indexes.size(), false);
        if (indexes.empty()) pending.clear();
        while (!pending.empty()) {
            Pending at = pending.back();
            pending.pop_back();
            for (;;) {
                // Each entry may be used once. That ends any loop made by damaged jumps, and it
                // also catches a child or sibling announced after the last entry.
                if (at.entry >= indexes.size() || visited[at.entry])
                    return damage("PATHS", fmt::format("the path tree revisits or leaves its entries at {}", at.entry));
                visited[at.entry] = true;
                const auto index = std::uint32_t(indexes[at.entry]);
                if (index >= count || set[index]) return damage("PATHS", fmt::format("path index {} is out of range or repeated", index));
                set[index] = true;
                std::string& text = out_.paths[index];
                if (at.parent < 0) {
                    text.assign(1, '/');
                } else {
                    const std::int32_t element = elements[at.entry];
                    // A negative element marks a property: -7 is token 7, joined with a dot.
                    // Negating in the unsigned type keeps the lowest 32-bit value defined.
                    const std::uint32_t token = element < 0 ? std::uint32_t(0) - std::uint32_t(element) : std::uint32_t(element);
                    if (token >= out_.tokens.size()) return damage("PATHS", fmt::format("token {} does not exist", token));
                    // The parent's text is complete, because an entry is reached only after its
                    // parent. The reference stays valid since paths is not resized during the
                    // walk.
                    const std::string& parent = out_.paths[std::size_t(at.parent)];
                    const std::string& name = out_.tokens[token];
                    if (name.empty()) return damage("PATHS", "an empty path element");
                    // Counted before the text is built, so a path over the cap is refused without
                    // allocating it.
                    text_bytes += parent.size() + name.size() + 1;
                    if (text_bytes > text_cap) return damage("PATHS", "the path texts outgrow the file");
                    // A variant selection ("{set=variant}") follows its prim directly.
                    const std::string_view separator = element < 0 ? "." : name.front() == '{' || parent == "/" ? "" : "/";
                    text = fmt::format("{}{}{}", parent, separator, name);
                    // Prim and property names reach messages and Python: they must be UTF-8.
                    if (!velor_utils::utf8::is_valid(name))
                        return damage("PATHS", fmt::format("the path {} is not valid UTF-8", velor_utils::format::quoted(text)));
                }
                const std::int32_t jump = jumps[at.entry];
                // A jump of 3 at entry 5 puts the child at 6 and the next sibling at 8.
                const bool child = jump > 0 || jump == -1;
                const bool sibling = jump >= 0;
                // The sibling must be stored before at.parent changes below, because it shares
                // this entry's parent and not the child's.
                if (child && sibling) pending.push_back({at.entry + std::size_t(jump), at.parent});
                if (!child && !sibling) break;
                if (child) at.parent = index;
                // The next entry is the child if there is one, otherwise the sibling, which keeps
                // the same parent.
                ++at.entry;
            }
        }
        // Paths that no entry named stay empty; specs() refuses any spec that points to one.
        return std::nullopt;
    }

    // Three parallel runs give each spec's path, field set and type.
    std::optional<Damage> specs() {
        Cursor c(bytes_, 0, 0);
        if (auto d = section("SPECS", c)) return d;
        std::uint64_t count = 0;
        if (!c.read(count)) return damage("SPECS", "truncated");
        std::vector<std::int32_t> paths, sets, types;
        if (auto d = ints("SPECS", c, count, paths)) return d;
        if (auto d = ints("SPECS", c, count, sets)) return d;
        if (auto d = ints("SPECS", c, count, types)) return d;
        out_.specs.resize(std::size_t(count));
        for (std::size_t i = 0; i < out_.specs.size(); ++i) {
            const auto path = std::uint32_t(paths[i]);
            const auto set = std::uint32_t(sets[i]);
            const auto type = std::uint32_t(types[i]);
            if (path >= out_.paths.size() || out_.paths[path].empty())
                return damage("SPECS", fmt::format("spec {} names path {}, which does not exist", i, path));
            // The number is a position in the flat field_sets list, not the ordinal of a set.
            if (set >= out_.field_sets.size()) return damage("SPECS", fmt::format("spec {} names field set {}, which does not exist", i, set));
            // VariantSet is the highest enumerator, so the cast below yields only declared types.
            if (type > std::uint32_t(SpecType::VariantSet)) return damage("SPECS", fmt::format("spec {} has unknown type {}", i, type));
            out_.specs[i] = {path, set, SpecType(type)};
        }
        return std::nullopt;
    }

    std::string_view bytes_;
    CrateFile& out_;
    std::map<std::string, SectionRange, std::less<>> sections_;
};

}  // namespace

// An empty result means that out is complete.
std::optional<Damage> read_crate(std::string_view bytes, CrateFile& out) { return Reader(bytes, out).run(); }

}  // namespace korvane_usd_scene::crate
