// Feeds arbitrary job files to the batch command's job file reader, with
// the batch command's own rules: YAML, then each key checked as the option
// of that name.
//
// Input: the job file's text.
//
// Promises: a job file is read, or refused with TUsageError naming the
// file and a line in it; no other exception (a YAML one, a range error)
// gets out. A file read has pages with an address and a line in the file,
// options only of the names a page or the defaults may have, and each
// page's options merge over the defaults.
//
// A value @FILE of --css or --js is read as the file's text by the rules;
// here it is replaced by a text first, so that the fuzzer reads no file
// (a device would never end).
#include "cli/JobFile.h"
#include "fuzz/FuzzCheck.h"
#include "cli/Options.h"

#include <yaml-cpp/exceptions.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

namespace {

using namespace lanternix;
using namespace lanternix::cli;

const std::string kFileName = "/nonexistent-job-folder/job.yaml";

// check, with each @FILE value of --css and --js replaced by a text.
std::function<void(const TParsedArgs&)> WithoutFiles(std::function<void(const TParsedArgs&)> check) {
    return [check](TParsedArgs options) {
        for (const char* name : {"--css", "--js"}) {
            auto value = options.Values.find(name);
            if (value != options.Values.end() && !value->second.empty() && value->second[0] == '@') {
                value->second = "body{}";
                options.AllValues[name] = {value->second};
            }
        }
        check(options);
    };
}

const TJobRules& Rules() {
    static const TJobRules rules = [] {
        TJobRules batch = BatchJobRules();
        batch.CheckDefaults = WithoutFiles(batch.CheckDefaults);
        batch.CheckPage = WithoutFiles(batch.CheckPage);
        return batch;
    }();
    return rules;
}

bool Allowed(const TParsedArgs& options, const std::vector<TOptionDef>& defs) {
    const auto known = [&defs](const std::string& name) {
        return std::any_of(defs.begin(), defs.end(), [&name](const TOptionDef& def) { return name == def.Long; });
    };
    for (const auto& [name, values] : options.AllValues)
        if (!known(name) || values.empty() || options.Values.at(name) != values.back()) return false;
    return std::all_of(options.Flags.begin(), options.Flags.end(), known) &&
           options.Values.size() == options.AllValues.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    TJobFile job;
    try {
        job = ReadJobFile(in, kFileName, Rules());
    } catch (const YAML::Exception& error) {
        std::fprintf(stderr, "a YAML exception got out: %s\n", error.what());
        FUZZ_CHECK(false);
    } catch (const TUsageError& error) {
        FUZZ_CHECK(std::string(error.what()).rfind(kFileName + ":", 0) == 0);
        return 0;
    }
    FUZZ_CHECK(Allowed(job.Defaults, Rules().BatchOptions));
    for (const TJobPage& page : job.Pages) {
        FUZZ_CHECK(!page.Address.empty() && page.Line >= 1);
        FUZZ_CHECK(Allowed(page.Options, Rules().PageOptions));
        const TParsedArgs merged = Overridden(job.Defaults, page.Options, page.FlagsOff);
        for (const auto& [name, value] : page.Options.Values) FUZZ_CHECK(*merged.Value(name) == value);
        for (const std::string& flag : page.FlagsOff) FUZZ_CHECK(!merged.Flag(flag));
    }
    return 0;
}
