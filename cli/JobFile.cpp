/*
 * Reads a batch job file into its defaults and its pages. ReadJobFile opens the stream and hands
 * it to a TJobReader, which loads the YAML and walks the root mapping. Each option key is matched
 * against the allowed definitions, read into a TParsedArgs of its own and checked alone by the
 * rules' callback, then merged, so an error names the file, the line and that key. Relative paths
 * are taken from the job file's folder: values of the names listed in the rules' Paths and
 * TextOrFile, and a page address that names an existing file. Overridden later lays a page's
 * options over the defaults and drops the flags the page turned off.
 */
#include "cli/JobFile.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace lanternix::cli {
namespace {

class TJobReader {
public:
    // folder_ is the file name's parent path, so a bare "job.yaml" leaves it empty and paths stay
    // relative to the working folder.
    TJobReader(const std::string& fileName, const TJobRules& rules)
        : file_(fileName), folder_(std::filesystem::path(fileName).parent_path()), rules_(rules) {}

    TJobFile Read(std::istream& in) {
        YAML::Node root;
        try {
            root = YAML::Load(in);
        } catch (const YAML::Exception& error) {
            // YAML marks count lines from 0, hence the +1 here and in Wrong.
            throw TUsageError(file_ + ":" + std::to_string(error.mark.line + 1) + ": not YAML: " + error.msg);
        }
        if (!root.IsMap()) throw Wrong(root, "a job file is a mapping with defaults: and pages:");
        TJobFile job;
        for (const auto& entry : root) {
            const std::string key = entry.first.Scalar();
            if (key == "defaults") {
                // Defaults pass no off set, so a flag given false under defaults is simply not
                // set, and url is an unknown key there.
                job.Defaults = OptionsOf(entry.second, rules_.BatchOptions, rules_.CheckDefaults, nullptr);
            } else if (key == "pages") {
                if (!entry.second.IsSequence()) throw Wrong(entry.second, "pages: is a list of pages");
                for (const YAML::Node& page : entry.second) job.Pages.push_back(PageOf(page));
            } else {
                throw Wrong(entry.first, "'" + key + "' is neither defaults nor pages");
            }
        }
        return job;
    }

private:
    TUsageError Wrong(const YAML::Node& node, const std::string& message) const {
        // An empty file's node has no place: it is line 1.
        return TUsageError(file_ + ":" + std::to_string(std::max(node.Mark().line, 0) + 1) + ": " + message);
    }

    TJobPage PageOf(const YAML::Node& node) {
        TJobPage page;
        page.Line = node.Mark().line + 1;
        // A scalar page is an address with no options of its own.
        if (node.IsScalar()) {
            page.Address = node.Scalar();
        } else if (node.IsMap()) {
            const YAML::Node url = node["url"];
            if (!url || !url.IsScalar() || url.Scalar().empty()) throw Wrong(node, "a page needs a url");
            page.Address = url.Scalar();
            // A non-null off makes OptionsOf skip url and collect the flags given false, which
            // Overridden later removes from the defaults.
            page.Options = OptionsOf(node, rules_.PageOptions, rules_.CheckPage, &page.FlagsOff);
        } else {
            throw Wrong(node, "a page is an address, or a mapping with url and options");
        }
        // Catches a scalar page that is empty, such as - ''.
        if (page.Address.empty()) throw Wrong(node, "a page needs a url");
        // An address that names a file beside the job is that file; any
        // other is left to the rules of an address typed in.
        if (const std::string local = InFolder(page.Address); local != page.Address) {
            std::error_code error;
            // For a job in jobs/ and the address page.html, jobs/page.html is used only if it
            // exists; otherwise page.html is kept as typed. The error_code form does not throw,
            // and a failed check counts as not there.
            if (std::filesystem::exists(local, error)) page.Address = local;
        }
        return page;
    }

    // path as read from the job file's folder; "-" (standard input) and an
    // absolute path stay as they are.
    std::string InFolder(const std::string& path) const {
        if (folder_.empty() || path.empty() || path == "-" || std::filesystem::path(path).is_absolute()) return path;
        return (folder_ / path).string();
    }

    std::string Resolved(const std::string& name, const std::string& value) const {
        const auto listed = [&name](const std::vector<std::string>& names) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        if (listed(rules_.Paths)) return InFolder(value);
        // With a job in jobs/, @notes.txt becomes @jobs/notes.txt; a TextOrFile value without a
        // leading @ is left as text.
        if (listed(rules_.TextOrFile) && !value.empty() && value[0] == '@') {
            std::string file = InFolder(value.substr(1));
            return file.insert(0, 1, '@');
        }
        return value;
    }

    // The options of a mapping, each key checked alone.
    TParsedArgs OptionsOf(const YAML::Node& map, const std::vector<TOptionDef>& allowed,
                          const std::function<void(const TParsedArgs&)>& check, std::set<std::string>* off) {
        // off being non-null marks a page, which both the url skip and the wording of the
        // unknown-key message rely on.
        if (!map.IsMap()) throw Wrong(map, "options are a mapping of names to values");
        TParsedArgs options;
        for (const auto& entry : map) {
            const std::string key = entry.first.Scalar();
            if (off && key == "url") continue;
            const std::string name = "--" + key;
            // A key matches only a long name with -- added: width finds --width, while a short
            // name or a key written with its dashes is not found.
            const auto def = std::find_if(allowed.begin(), allowed.end(),
                                          [&](const TOptionDef& option) { return name == option.Long; });
            if (def == allowed.end())
                throw Wrong(entry.first, "'" + key + "' is no option " + (off ? "of a page" : "of batch"));
            // Reading each key into its own TParsedArgs lets the check see that option alone and
            // word its failure against this key's value.
            TParsedArgs one;
            Read(entry.second, key, *def, one, off);
            try {
                if (check) check(one);
            } catch (const TUsageError& error) {
                throw Wrong(entry.second, key + ": " + error.what());
            }
            for (const auto& [option, value] : one.Values) options.Values[option] = value;
            for (const auto& [option, values] : one.AllValues) options.AllValues[option] = values;
            options.Flags.insert(one.Flags.begin(), one.Flags.end());
        }
        return options;
    }

    void Read(const YAML::Node& value, const std::string& key, const TOptionDef& def, TParsedArgs& into,
              std::set<std::string>* off) const {
        const std::string name = def.Long;
        // A flag needs a YAML boolean scalar; a page's false goes into off, a default's false
        // records nothing.
        if (!def.TakesValue) {
            bool on = false;
            if (!value.IsScalar() || !YAML::convert<bool>::decode(value, on))
                throw Wrong(value, key + ": true or false");
            if (on) into.Flags.insert(name);
            else if (off) off->insert(name);
            return;
        }
        std::vector<std::string> values;
        if (value.IsScalar()) {
            values.push_back(value.Scalar());
        } else if (value.IsSequence()) {
            // Only Repeatable names take a list: width: [375, 1280] gives the values 375 and 1280
            // and the value 1280, as if --width were typed twice.
            if (std::find(rules_.Repeatable.begin(), rules_.Repeatable.end(), name) == rules_.Repeatable.end())
                throw Wrong(value, key + ": takes one value, not a list");
            for (const YAML::Node& item : value) {
                if (!item.IsScalar()) throw Wrong(item, key + ": a list of values, each a text or a number");
                values.push_back(item.Scalar());
            }
            if (values.empty()) throw Wrong(value, key + ": an empty list");
        } else if (value.IsMap()) {
            // name: {n}-{width} unquoted is a mapping to YAML.
            throw Wrong(value, key + ": needs a text, not a mapping (quote a value that starts with {)");
        } else {
            throw Wrong(value, key + ": needs a value");
        }
        // Values are resolved before being stored, so Value and AllValues both hold paths from the
        // job's folder.
        for (std::string& item : values) item = Resolved(name, item);
        into.Values[name] = values.back();
        into.AllValues[name] = values;
    }

    std::string file_;
    std::filesystem::path folder_; // empty: the working folder
    // A reference: the rules must outlive the reader, which lives only within ReadJobFile.
    const TJobRules& rules_;
};

} // namespace

TJobFile ReadJobFile(const std::string& fileName, const TJobRules& rules) {
    std::ifstream in(fileName);
    // A missing or unreadable file fails here as std::runtime_error, before any YAML is read.
    if (!in) throw std::runtime_error("cannot read the job file " + fileName);
    return ReadJobFile(in, fileName, rules);
}

TJobFile ReadJobFile(std::istream& in, const std::string& fileName, const TJobRules& rules) {
    return TJobReader(fileName, rules).Read(in);
}

// Each option of over replaces base's whole, a list included, rather than adding to it. Example:
// base with --width 375 and the flag --full, over with --width 1280, off holding --full, gives
// --width 1280 without --full. The off flags are erased last, after over's flags are inserted.
TParsedArgs Overridden(const TParsedArgs& base, const TParsedArgs& over, const std::set<std::string>& off) {
    TParsedArgs merged = base;
    if (!over.Files.empty()) merged.Files = over.Files;
    for (const auto& [option, value] : over.Values) merged.Values[option] = value;
    for (const auto& [option, values] : over.AllValues) merged.AllValues[option] = values;
    merged.Flags.insert(over.Flags.begin(), over.Flags.end());
    for (const std::string& flag : off) merged.Flags.erase(flag);
    return merged;
}

} // namespace lanternix::cli
