/*
 * Turns the text of a rule list into flat lookup tables, or into one fault that tells why the list
 * was refused. ListReader checks the text line by line and yields Rule records, RuleTree joins
 * their labels into a tree read from the right, and build_rule_tables numbers that tree breadth
 * first and writes nodes, edges, label pool, keys and edge index from it. The labels stay views
 * into the list text, or into strings the tree owns, until the pool is written, so both must live
 * that long. A refusal at any step is thrown as a Refusal and caught in build_rule_tables.
 */
#include "rule_table_builder.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <unordered_map>
#include <utility>

#include "unicode_case.hpp"
#include "utf8.hpp"

namespace pslookup {
namespace {

// Edges per bucket of the edge index, on average.
constexpr std::size_t EDGE_INDEX_LOAD = 2;

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view LINE_BLANKS = " \t";

// The values of the two real sections serve as indexes, into `seen` while reading and into
// TreeNode::rule_lines, so they must stay 0 and 1. `none` stands for the state between sections
// and must not be used as an index.
enum class Section : std::uint8_t { icann, private_section, none };

// Meant for an open or named section; `none` would come out as PRIVATE, so callers test for it
// first.
constexpr std::string_view section_label(Section section) noexcept {
    return section == Section::icann ? "ICANN" : "PRIVATE";
}

// The kinds of rule in the order of their bits, with their names.
constexpr std::array<std::uint8_t, 3> KINDS = {FLAG_SUFFIX, FLAG_WILDCARD, FLAG_EXCEPTION};
constexpr std::string_view kind_name(std::uint8_t kind) noexcept {
    return kind == FLAG_SUFFIX ? "plain" : kind == FLAG_WILDCARD ? "wildcard" : "exception";
}
// Gives the position of a kind in KINDS, which is also its place within a section's three entries
// of rule_lines. Expects exactly one kind bit.
constexpr std::size_t kind_number(std::uint8_t kind) noexcept {
    return kind == FLAG_SUFFIX ? 0 : kind == FLAG_WILDCARD ? 1 : 2;
}

// A refusal on its way out of the builder.
struct Refusal {
    ListFault fault;
};

// Does not return, so the code after a failed check may rely on what was checked. `line` is empty
// for a fault that belongs to no single line.
[[noreturn]] void refuse(std::optional<std::size_t> line, std::string reason) {
    throw Refusal{ListFault{line, std::move(reason)}};
}

// Copies the parts before it returns, so a part may be a view of a temporary string made in the
// same call, as the results of quoted() are.
std::string concat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) text += part;
    return text;
}

// The characters that Python's str.isspace() takes for blanks (and str.split()
// for separators), which are refused inside a rule: a reader that splits a
// line the Python way would otherwise read a different rule than the tables hold.
constexpr bool is_python_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The UTF-8 bytes of `code_point`.
std::string utf8_of(char32_t code_point) {
    std::string bytes;
    if (code_point < 0x80) {
        bytes += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        // The lead byte takes the bits above the low six, the next byte the low six: U+00E9 gives
        // 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
        bytes += static_cast<char>(0xC0 | (code_point >> 6));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        bytes += static_cast<char>(0xE0 | (code_point >> 12));
        bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (code_point >> 18));
        bytes += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return bytes;
}

// The code points of well-formed UTF-8 `text`.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t position = 0; position < text.size();) {
        const utf8::Decoded found = utf8::decode(text, position);
        points.push_back(found.code_point);
        position += found.length;
    }
    return points;
}

bool is_ascii(std::string_view text) noexcept {
    // The cast matters where char is signed: a byte from 0x80 up would be negative there and pass
    // the comparison.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The A-label of U-label `label`: "xn--" and its Punycode (RFC 3492), as
// Python's "punycode" codec writes it.
std::string a_label(std::string_view label) {
    constexpr std::uint64_t BASE = 36, T_MIN = 1, T_MAX = 26, SKEW = 38, DAMP = 700;
    const std::vector<char32_t> input = code_points(label);
    // The ASCII characters go first, in their order, with a '-' after them only if there are any.
    // The others follow as numbers telling which character to insert where. For "bücher" the
    // output starts as "xn--bcher-" and the ü adds "kva".
    std::string output = "xn--";
    std::size_t basic = 0;
    for (const char32_t c : input) {
        if (c < 0x80) {
            output += static_cast<char>(c);
            ++basic;
        }
    }
    if (basic != 0) output += '-';
    // Digits 0 to 25 are written 'a' to 'z', and 26 to 35 '0' to '9'.
    const auto digit = [](std::uint64_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
    // Computes the bias for the next number from the size of the last one. The first is damped by
    // 700, later ones halved. For "bücher", delta 745 with 6 points gives 745 / 700 = 1, then 36 *
    // 1 / 39 = 0 as the new bias.
    const auto adapt = [&](std::uint64_t delta, std::uint64_t points, bool first) {
        delta = first ? delta / DAMP : delta / 2;
        delta += delta / points;
        std::uint64_t k = 0;
        while (delta > ((BASE - T_MIN) * T_MAX) / 2) {
            delta /= BASE - T_MIN;
            k += BASE;
        }
        return k + (BASE - T_MIN + 1) * delta / (delta + SKEW);
    };
    std::uint64_t n = 0x80, delta = 0, bias = 72;
    std::size_t handled = basic;
    while (handled < input.size()) {
        // Finds the smallest character not yet written. One exists, since `handled` is below the
        // input size and `n` has moved past the characters already done, so the all-ones start
        // value is replaced.
        std::uint64_t next = ~std::uint64_t{0};
        for (const char32_t c : input) {
            if (c >= n && c < next) next = c;
        }
        // Each code point value skipped counts once for each of the handled + 1 places where a
        // character could be inserted. In "bücher" that is (0xFC - 0x80) * 6 = 744, and the "b"
        // before the ü makes it 745.
        delta += (next - n) * (handled + 1);
        n = next;
        for (const char32_t c : input) {
            if (c < n) ++delta;
            if (c != n) continue;
            std::uint64_t q = delta;
            for (std::uint64_t k = BASE;; k += BASE) {
                // Writes `delta` as digits of varying weight, lowest first. The threshold t stays
                // within 1 to 26, and a digit below it ends the number. With 745 and bias 72: k =
                // 36 gives digit 10 ('k') and leaves 21, k = 72 gives 21 ('v') and leaves 0, and
                // at k = 108 t is 26, so 0 ('a') ends it.
                const std::uint64_t t = k <= bias ? T_MIN : k >= bias + T_MAX ? T_MAX : k - bias;
                if (q < t) break;
                output += digit(t + (q - t) % (BASE - t));
                q = (q - t) / (BASE - t);
            }
            output += digit(q);
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        // Steps on to the first insertion place of the next code point value, so the count goes on
        // without a gap.
        ++delta;
        ++n;
    }
    return output;
}

// The reason Python's UTF-8 decoder gives for the first fault of `line`, or
// nothing for a well-formed line.
std::optional<std::string_view> utf8_fault(std::string_view line) noexcept {
    for (std::size_t position = 0; position < line.size();) {
        const utf8::Decoded found = utf8::decode(line, position);
        if (!found.well_formed) {
            const auto lead = static_cast<unsigned char>(line[position]);
            // No UTF-8 sequence starts with 80 to C1 or F5 to FF. A byte below 80 is a whole
            // character, so it does not get here.
            const bool start = lead < 0xC2 || lead > 0xF4;
            if (start) return "invalid start byte";
            if (position + found.length == line.size()) return "unexpected end of data";
            return "invalid continuation byte";
        }
        position += found.length;
    }
    return std::nullopt;
}

std::string_view strip_blanks(std::string_view text) noexcept {
    const std::size_t first = text.find_first_not_of(LINE_BLANKS);
    // An empty or all-blank text ends here; past this point a last non-blank byte is sure to
    // exist, so the length below cannot wrap.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(LINE_BLANKS) - first + 1);
}

// One rule line: its line number, section, kind bit and labels, left to right
// (views into the list text).
struct Rule {
    std::size_t line;
    Section section;
    std::uint8_t kind;
    // Without the leading "!" or "*.", which `kind` records: "*.ck" has the single label "ck".
    std::vector<std::string_view> labels;

    // An ICANN rule sets its kind twice, in the low bits and in the ICANN bits; a PRIVATE rule
    // sets the low bits only. The low bits of a name are therefore the kinds of both sections
    // together, which check_sections relies on.
    std::uint8_t bits() const noexcept {
        return section == Section::icann ? static_cast<std::uint8_t>(kind | (kind << ICANN_SHIFT)) : kind;
    }
};

class ListReader {
public:
    explicit ListReader(const ListTextChecks& checks) : checks_(checks) {}

    std::vector<Rule> read(std::string_view data) {
        if (data.starts_with(BYTE_ORDER_MARK)) data.remove_prefix(BYTE_ORDER_MARK.size());
        std::vector<Rule> rules;
        Section section = Section::none;
        // The line of the opening marker, kept so that a section without rules or without an end
        // is reported where it was opened.
        std::size_t section_line = 0;
        std::size_t section_rules = 0;
        bool seen[2] = {false, false};
        std::size_t number = 0;
        // The `<=` gives text that ends in LF one last empty line, which is skipped, and lets
        // empty text reach the "no rule" refusal. For "a\n" the positions are 0, 2 and then 3,
        // which ends the loop. The line number advances in the loop header, so `continue` cannot
        // miss it.
        for (std::size_t position = 0; position <= data.size(); ++number) {
            const std::size_t end = std::min(data.find('\n', position), data.size());
            const std::string_view text = data.substr(position, end - position);
            position = end + 1;
            const std::size_t line = number + 1;
            // Has to come before all other checks of the line, since code_points and quoting
            // decode its text as well-formed UTF-8.
            if (const auto reason = utf8_fault(text)) refuse(line, concat({"not valid UTF-8 (", *reason, ")"}));
            const std::size_t carriage_return = text.find('\r');
            if (carriage_return != std::string_view::npos && carriage_return + 1 != text.size()) {
                refuse(line, "carriage return inside the line; lines must end in LF or CR LF");
            }
            if (text.find(BYTE_ORDER_MARK) != std::string_view::npos) {
                refuse(line, "U+FEFF (byte order mark) anywhere but at the very start of the file");
            }
            // The CR goes first because strip_blanks does not remove it: "com \r" would otherwise
            // keep its blank and its CR.
            const std::string_view stripped =
                strip_blanks(text.ends_with('\r') ? text.substr(0, text.size() - 1) : text);
            if (stripped.empty()) continue;
            // Section markers are written as comments, so each comment is looked at; one that is
            // no marker is skipped.
            if (stripped.starts_with("//")) {
                const auto marker = section_marker(stripped.substr(2), line);
                if (!marker) continue;
                const auto [begin, marker_section] = *marker;
                const std::size_t marker_index = static_cast<std::size_t>(marker_section);
                if (begin) {
                    if (section != Section::none) {
                        refuse(line, concat({section_label(marker_section), " section opened while the ",
                                             section_label(section), " section is still open"}));
                    }
                    if (seen[marker_index]) {
                        refuse(line, concat({section_label(marker_section), " section opened a second time"}));
                    }
                    section = marker_section;
                    section_line = line;
                    section_rules = 0;
                    seen[marker_index] = true;
                } else {
                    if (section != marker_section) {
                        refuse(line, concat({"end of the ", section_label(marker_section),
                                             " section, which is not open"}));
                    }
                    if (section_rules == 0) {
                        refuse(section_line,
                               concat({"the ", section_label(section), " section opened here holds no rule"}));
                    }
                    section = Section::none;
                }
                continue;
            }
            // The rule ends at the first blank and the rest of the line is ignored. Without a
            // blank, npos makes the whole line the rule.
            const std::string_view token = stripped.substr(0, stripped.find_first_of(LINE_BLANKS));
            if (section == Section::none) refuse(line, concat({"rule ", quoted(token), " outside the ICANN and PRIVATE sections"}));
            rules.push_back(parse_rule(token, section, line));
            ++section_rules;
        }
        if (section != Section::none) {
            refuse(section_line, concat({"the ", section_label(section),
                                         " section opened here is not closed by the end of the file"}));
        }
        // Reached only when no section was opened at all, since an opened one has already been
        // refused if it was empty or left open. Hence no line number.
        if (rules.empty()) refuse(std::nullopt, "no rule in the file; a list needs at least one rule inside its sections");
        return rules;
    }

private:
    std::string quoted(std::string_view text) const { return checks_.quoted ? checks_.quoted(text) : quote_text(text); }

    // (whether it opens, section) for a section marker comment, or nothing.
    std::optional<std::pair<bool, Section>> section_marker(std::string_view comment, std::size_t line) const {
        const std::string_view body = strip_blanks(comment);
        for (const bool begin : {true, false}) {
            const std::string_view prefix = begin ? "===BEGIN" : "===END";
            if (!body.starts_with(prefix)) continue;
            // The length test makes sure the subtraction below, which cuts off the prefix and the
            // three closing signs, cannot wrap. "===BEGIN===" passes it with an empty name and is
            // then refused as an unknown marker.
            if (!body.ends_with("===") || body.size() < prefix.size() + 3) {
                refuse(line, concat({"malformed section marker ", quoted(body)}));
            }
            const std::string_view name = strip_blanks(body.substr(prefix.size(), body.size() - prefix.size() - 3));
            if (name == "ICANN DOMAINS") return std::pair{begin, Section::icann};
            if (name == "PRIVATE DOMAINS") return std::pair{begin, Section::private_section};
            refuse(line, concat({"unknown section marker ", quoted(body)}));
        }
        return std::nullopt;
    }

    // Sorts out the mark in front, cuts the rest at its dots and checks each label. Blanks are
    // looked for first, so that the later messages concern a token without any.
    Rule parse_rule(std::string_view token, Section section, std::size_t line) const {
        for (const char32_t c : code_points(token)) {
            if (is_python_space(c)) {
                refuse(line, concat({"whitespace ", quoted(utf8_of(c)), " in rule ", quoted(token),
                                     "; only a space or a tab ends a rule"}));
            }
        }
        std::uint8_t kind = FLAG_SUFFIX;
        std::string_view name = token;
        if (token.starts_with('!')) {
            kind = FLAG_EXCEPTION;
            name.remove_prefix(1);
            if (name.find('*') != std::string_view::npos) {
                refuse(line, "'!' combined with '*': an exception rule cannot be a wildcard");
            }
        } else if (token.starts_with("*.")) {
            kind = FLAG_WILDCARD;
            name.remove_prefix(2);
        } else if (token == "*") {
            refuse(line, "wildcard rule '*' has no name to the right of the asterisk");
        }
        // Catches "!" and "*.", where nothing is left once the mark is removed.
        if (name.empty()) refuse(line, concat({"rule ", quoted(token), " has an empty name"}));
        Rule rule{line, section, kind, {}};
        // Each dot ends a label, and the end of the name ends the last one. "a..b" and "a." yield
        // an empty label here, which check_label refuses.
        for (std::size_t start = 0;;) {
            const std::size_t dot = std::min(name.find('.', start), name.size());
            rule.labels.push_back(name.substr(start, dot - start));
            if (dot == name.size()) break;
            start = dot + 1;
        }
        for (const std::string_view label : rule.labels) check_label(label, line);
        return rule;
    }

    // The order decides which reason is given: a capital letter is reported as not lower case
    // before the test for allowed ASCII characters would reject it.
    void check_label(std::string_view label, std::size_t line) const {
        if (label.empty()) refuse(line, "empty label (leading or trailing dot, or two dots in a row)");
        if (label == "*") refuse(line, "'*' is allowed only as the whole leftmost label");
        if (label.find('*') != std::string_view::npos) {
            refuse(line, concat({"'*' inside label ", quoted(label), "; a wildcard is a whole leftmost label"}));
        }
        if (label.find('!') != std::string_view::npos) {
            refuse(line, concat({"'!' inside label ", quoted(label),
                                 "; an exception mark stands only in front of a rule"}));
        }
        const std::vector<char32_t> points = code_points(label);
        for (const char32_t c : points) {
            // Domains are lower-cased before matching, so a label that lower-casing would change
            // could not be met by one.
            if (unicode_case::case_record(c).lower_delta != 0) {
                refuse(line, concat({"label ", quoted(label), " is not lower case"}));
            }
        }
        for (const char32_t c : points) {
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
            if (c < 0x80 && !allowed) {
                refuse(line, concat({"character ", quoted(utf8_of(c)), " not allowed in label ", quoted(label)}));
            }
            if (c >= 0x80 && c <= 0x9F) {
                refuse(line, concat({"control character ", quoted(utf8_of(c)), " in label ", quoted(label)}));
            }
        }
        if (label.starts_with('-') || label.ends_with('-')) {
            refuse(line, concat({"label ", quoted(label), " begins or ends with '-'"}));
        }
        // ASCII text is in form C by definition, so only other labels are passed on, and only when
        // the caller supplied a check.
        if (checks_.normalized && !is_ascii(label) && !checks_.normalized(label)) {
            refuse(line, concat({"label ", quoted(label), " is not in Unicode normalisation form C"}));
        }
    }

    const ListTextChecks& checks_;
};

// A name in the rule tree while it is built: its rule bits, the line of the rule
// that made it, the first line of each (section, kind) it carries (0 for none),
// and its children.
struct TreeNode {
    // Kind bits as Rule::bits() gives them, joined over the rules that end at this name; 0 for a
    // name that only lies on the way to others.
    std::uint8_t flags = 0;
    std::size_t line = 0;
    // Indexed by section * 3 + kind_number: ICANN in 0 to 2, PRIVATE in 3 to 5.
    std::array<std::size_t, 6> rule_lines{};
    std::vector<std::pair<std::string_view, std::uint32_t>> children;
};

// Names one child by its parent's number and its label, so that add_path finds it by one hash
// lookup and need not search the parent's children.
struct ChildKey {
    std::uint32_t parent;
    std::string_view label;
    bool operator==(const ChildKey&) const = default;
};
struct ChildKeyHash {
    std::size_t operator()(const ChildKey& key) const noexcept {
        return std::hash<std::string_view>{}(key.label) * 31 + key.parent;
    }
};

// Nodes refer to each other by index, because the vector may move them when it grows. Node 0 is
// the root and stands for the empty name.
class RuleTree {
public:
    explicit RuleTree(std::size_t rule_count) {
        nodes_.emplace_back();
        nodes_.reserve(rule_count * 2 + 1);
        children_.reserve(rule_count * 2);
    }

    // Each rule on its path, and a rule with U-labels again in A-label form.
    void add(const Rule& rule) {
        add_path(rule.labels, rule);
        if (std::all_of(rule.labels.begin(), rule.labels.end(), is_ascii)) return;
        std::vector<std::string_view> twin;
        for (const std::string_view label : rule.labels) {
            // The new string is owned by a_labels_, and the tree keeps views of it. ASCII labels
            // go into the twin unchanged.
            twin.push_back(is_ascii(label) ? label : a_labels_.emplace_back(a_label(label)));
        }
        add_path(twin, rule);
    }

    std::vector<TreeNode>& nodes() noexcept { return nodes_; }

private:
    // Walks from the rightmost label, so names with a common ending share nodes: "co.uk" and
    // "org.uk" both pass through "uk". Nodes not there yet are made on the way, and the rule's
    // bits are set on the last one only.
    void add_path(const std::vector<std::string_view>& labels, const Rule& rule) {
        std::uint32_t node = 0;
        for (auto label = labels.rbegin(); label != labels.rend(); ++label) {
            const auto [found, added] = children_.try_emplace(ChildKey{node, *label}, 0);
            if (added) {
                // The size before the append is the index the new node gets two lines below.
                found->second = static_cast<std::uint32_t>(nodes_.size());
                nodes_[node].children.emplace_back(*label, found->second);
                nodes_.emplace_back().line = rule.line;
            }
            node = found->second;
        }
        TreeNode& end = nodes_[node];
        end.flags |= rule.bits();
        std::size_t& first = end.rule_lines[static_cast<std::size_t>(rule.section) * 3 + kind_number(rule.kind)];
        if (first == 0) first = rule.line;
    }

    std::vector<TreeNode> nodes_;
    std::unordered_map<ChildKey, std::uint32_t, ChildKeyHash> children_;
    // A deque, since adding at its end does not move the strings already there. In a vector,
    // growth could leave the tree's views of them dangling.
    std::deque<std::string> a_labels_;
};

// Refuses `node` unless its ICANN bits are zero or equal to its low bits.
void check_sections(const TreeNode& node) {
    // The low bits include the ICANN kinds, so the two differ only when a PRIVATE rule adds a kind
    // that the ICANN rules lack. ICANN plain with PRIVATE wildcard is refused; a name with rules
    // from one section only passes.
    const unsigned low_bits = node.flags & 0x07U;
    const unsigned icann_bits = (node.flags >> ICANN_SHIFT) & 0x07U;
    if (icann_bits == 0 || icann_bits == low_bits) return;
    // Pairs compare by line first, so the minimum is the earliest PRIVATE rule at odds with the
    // ICANN ones. Such a rule exists at this point and replaces the start value.
    std::pair<std::size_t, std::uint8_t> first{~std::size_t{0}, 0};
    for (const std::uint8_t kind : KINDS) {
        const std::size_t line = node.rule_lines[3 + kind_number(kind)];
        if (line != 0 && (icann_bits & kind) == 0) first = std::min(first, std::pair{line, kind});
    }
    std::string icann_kinds;
    for (const std::uint8_t kind : KINDS) {
        if ((icann_bits & kind) == 0) continue;
        if (!icann_kinds.empty()) icann_kinds += ", ";
        icann_kinds += kind_name(kind);
    }
    refuse(first.first, concat({"PRIVATE ", kind_name(first.second), " rule on a name whose ICANN rules are ",
                                icann_kinds, "; a name's rules in both sections must be of the same kinds"}));
}

}  // namespace

std::string quote_text(std::string_view text, const std::function<bool(char32_t)>& escaped) {
    // Double quotes are used only for text that holds a single quote and no double quote: it's
    // becomes "it's". Text with both keeps single quotes and has the inner ones escaped.
    const bool double_quotes = text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos;
    const char quote = double_quotes ? '"' : '\'';
    std::string out(1, quote);
    for (std::size_t position = 0; position < text.size();) {
        const utf8::Decoded found = utf8::decode(text, position);
        const char32_t c = found.code_point;
        if (c == static_cast<char32_t>(quote) || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F ||
                   (c >= 0x80 && (escaped ? escaped(c) : c <= 0xA0 || c == 0xAD || (c > 0xFF && is_python_space(c))))) {
            // The longest escape is \U with eight digits, ten characters and the closing zero, so
            // twelve bytes are enough.
            char escape[12];
            std::snprintf(escape, sizeof escape, c <= 0xFF ? "\\x%02x" : c <= 0xFFFF ? "\\u%04x" : "\\U%08x",
                          static_cast<unsigned>(c));
            out += escape;
        } else {
            out += text.substr(position, found.length);
        }
        position += found.length;
    }
    out += quote;
    return out;
}

// Works in passes: read, build the tree, number it and check the limits, write the tables, then
// index the edges. Each pass relies on the one before being complete. On a refusal the half-filled
// tables are freed and only the fault is returned.
std::variant<std::unique_ptr<BuiltRuleTables>, ListFault> build_rule_tables(std::string_view list,
                                                                           const ListTextChecks& checks) {
    std::unique_ptr<BuiltRuleTables> built(new BuiltRuleTables());
    const TableLimits& limits = checks.limits;
    try {
        const std::vector<Rule> rules = ListReader(checks).read(list);
        built->rule_count_ = rules.size();
        RuleTree tree(rules.size());
        for (const Rule& rule : rules) tree.add(rule);
        std::vector<TreeNode>& tree_nodes = tree.nodes();

        // Breadth-first numbering, children in ascending bytewise label order.
        std::vector<std::uint32_t> order{0};
        // `order` is queue and result in one: order[i] is the tree index of the node with final
        // number i, and the loop below reads it while appending to it.
        order.reserve(tree_nodes.size());
        for (std::size_t position = 0; position < order.size(); ++position) {
            TreeNode& node = tree_nodes[order[position]];
            // The labels under one node are distinct, so they alone decide the order, and the
            // tables do not depend on the order of the rules in the list.
            std::sort(node.children.begin(), node.children.end());
            if (node.children.size() > limits.edge_count) {
                std::vector<std::size_t> lines;
                for (const auto& child : node.children) lines.push_back(tree_nodes[child.second].line);
                std::sort(lines.begin(), lines.end());
                refuse(lines[limits.edge_count], "a node would have " + std::to_string(node.children.size()) +
                                                     " children, more than " + std::to_string(limits.edge_count) +
                                                     " fit in edge_count");
            }
            if (order.size() + node.children.size() > limits.node_count) {
                // Picks the first child without a number left: with a limit of 10 and 8 numbers
                // given, children 0 and 1 fit and child 2 is reported.
                refuse(tree_nodes[node.children[limits.node_count - order.size()].second].line,
                       "the tables would have more than " + std::to_string(limits.node_count) +
                           " nodes, the largest child index");
            }
            check_sections(node);
            // Appending all children of a node together gives them consecutive numbers, on which
            // the link from edge e to node e + 1 rests.
            for (const auto& child : node.children) order.push_back(child.second);
        }

        std::vector<RuleNode>& nodes = built->nodes_;
        std::vector<RuleEdge>& edges = built->edges_;
        std::string& labels = built->labels_;
        nodes.reserve(order.size());
        // Each node but the root is reached by exactly one edge.
        edges.reserve(order.size() - 1);
        // The keys view the list text or the tree's A-labels, not the pool, whose bytes may move
        // while it grows.
        std::unordered_map<std::string_view, std::uint32_t> offsets;
        for (const std::uint32_t number : order) {
            const TreeNode& node = tree_nodes[number];
            // The node's edges are appended right after this, so the current edge count is where
            // they start. The cast to 16 bits keeps the count only while limits.edge_count is at
            // most 65535.
            nodes.push_back({static_cast<std::uint32_t>(edges.size()), static_cast<std::uint16_t>(node.children.size()),
                             node.flags});
            for (const auto& [label, child] : node.children) {
                auto [found, added] = offsets.try_emplace(label, 0);
                if (added) {
                    // Tests the end of the label, so that label_end stays within the limit as well
                    // as label_start. A label met again shares its first copy and takes no room.
                    if (labels.size() + label.size() > limits.label_offset) {
                        refuse(tree_nodes[child].line, "the label pool would pass " +
                                                           std::to_string(limits.label_offset) +
                                                           " bytes, the largest label offset");
                    }
                    found->second = static_cast<std::uint32_t>(labels.size());
                    labels += label;
                }
                // Edges are written in the same breadth-first order as the nodes, so edge e leads
                // to node e + 1. If the root has two children, edges 0 and 1 lead to nodes 1 and
                // 2, and the first edge of node 1 is edge 2, to node 3.
                edges.push_back({found->second, static_cast<std::uint32_t>(found->second + label.size()),
                                 static_cast<std::int32_t>(edges.size() + 1)});
            }
        }

        std::vector<LabelKey>& keys = built->edge_keys_;
        keys.reserve(edges.size());
        for (const RuleEdge& edge : edges) {
            keys.push_back(label_key(std::string_view(labels).substr(edge.label_start, edge.label_end - edge.label_start)));
        }

        // The edge index: each edge in the bucket of its hash, or the next one with
        // room; none when a target cannot name every node.
        if (nodes.size() <= IndexParent::NODE_LIMIT) {
            // Rounds up, so 5 edges get (5 + 1) / 2 = 3 buckets. The search for room below ends
            // because the slots are at least as many as the edges, which needs EDGE_INDEX_SLOTS to
            // be no smaller than EDGE_INDEX_LOAD.
            const std::size_t bucket_count = std::max<std::size_t>(1, (edges.size() + EDGE_INDEX_LOAD - 1) / EDGE_INDEX_LOAD);
            std::vector<EdgeIndexBucket>& index = built->edge_index_;
            EdgeIndexBucket empty{};
            // An unused slot is told by its parent word, so each one has to be set before any edge
            // is placed.
            for (std::size_t slot = 0; slot < EDGE_INDEX_SLOTS; ++slot) empty.parents[slot] = EDGE_INDEX_EMPTY;
            index.assign(bucket_count, empty);
            std::vector<std::uint8_t> filled(bucket_count, 0);
            for (std::uint32_t node = 0; node < nodes.size(); ++node) {
                const RuleNode& from = nodes[node];
                for (std::uint32_t edge = from.first_edge; edge < from.first_edge + from.edge_count; ++edge) {
                    std::size_t bucket = edge_index_bucket(edge_index_hash(node, keys[edge]), bucket_count);
                    while (filled[bucket] == EDGE_INDEX_SLOTS) {
                        // Marks the full bucket in its last target, so that a search which fails
                        // there can tell that an edge went on to a later bucket. After the last
                        // bucket comes the first.
                        index[bucket].targets[EDGE_INDEX_SLOTS - 1] |= IndexTarget::SPILLED;
                        bucket = bucket + 1 == bucket_count ? 0 : bucket + 1;
                    }
                    EdgeIndexBucket& slots = index[bucket];
                    const std::size_t slot = filled[bucket]++;
                    // Uses the link from edge e to node e + 1; the child's flags and whether it
                    // has children are then packed into the target beside its number.
                    const RuleNode& child = nodes[edge + 1];
                    slots.key_highs[slot] = static_cast<std::uint32_t>(keys[edge] >> 32);
                    slots.key_lows[slot] = static_cast<std::uint32_t>(keys[edge]);
                    slots.parents[slot] = IndexParent::pack(node, edges[edge].label_end - edges[edge].label_start);
                    slots.targets[slot] = (slots.targets[slot] & IndexTarget::SPILLED) |
                                          IndexTarget::pack(edge + 1, child.flags, child.edge_count != 0).word;
                }
            }
        }
    } catch (Refusal& refusal) {
        // Only refusals are caught here; other exceptions, such as a failed allocation, pass on to
        // the caller.
        return std::move(refusal.fault);
    }
    // The same first-use checks as the compiled list's.
    built->view_.emplace(built->nodes_, built->edges_, built->labels_, built->edge_keys_, built->edge_index_);
    // Only the owning pointer moves into the result; the tables themselves stay at their place on
    // the heap.
    return built;
}

}  // namespace pslookup
