// A batch's job file (batch --job FILE): YAML (and so JSON) with two keys,
//
//   defaults:            any option of batch, by its long name
//     width: [375, 1280]
//     format: [png, jpg]
//     hide: .cookie-banner
//   pages:               each an address, or a mapping with url and any
//     - https://example.org/        capture option of its own, and name
//     - url: https://example.org/docs
//       selector: main
//       name: docs-{width}
//
// A key means what the option of that name means on the command line: a
// scalar is its value, a list its values (for an option that may be given
// more than once), true or false a flag. A relative path in the file (of a
// list, a folder, a @FILE, a page's local file) is one in the file's own
// folder, so that a job and its files can move together. Everything is
// read and checked here, before any browser starts; a wrong key or value is
// a wrong call naming the file, the line and the key.
#pragma once

#include "cli/Options.h"

#include <functional>
#include <istream>
#include <set>
#include <string>
#include <vector>

namespace lanternix::cli {

struct TJobPage {
    int Line = 0; // in the file, from 1
    std::string Address;
    TParsedArgs Options; // its own, "--name" among them
    std::set<std::string> FlagsOff; // flags it gives as false
};

struct TJobFile {
    TParsedArgs Defaults;
    std::vector<TJobPage> Pages;
};

// Where the options may go, and how to check one.
struct TJobRules {
    std::vector<TOptionDef> BatchOptions; // under defaults:
    std::vector<TOptionDef> PageOptions;  // under a page
    std::vector<std::string> Repeatable;  // long names that may take a list
    std::vector<std::string> Paths;       // long names whose values are files or folders
    std::vector<std::string> TextOrFile;  // long names whose values may be @FILE
    // Throws TUsageError for options that cannot work; called with each
    // key alone, worded then as "FILE:LINE: KEY: message".
    std::function<void(const TParsedArgs&)> CheckDefaults, CheckPage;
};

// TUsageError for a file that is not such a job file, naming where;
// std::runtime_error for one that cannot be read.
TJobFile ReadJobFile(const std::string& fileName, const TJobRules& rules);
// The same, read from in; fileName names it in messages and is where its
// relative paths start.
TJobFile ReadJobFile(std::istream& in, const std::string& fileName, const TJobRules& rules);

// The rules of the batch command's job files (BatchCommand.cpp).
TJobRules BatchJobRules();

// base, with each option that over has (its values or its flag) in place
// of base's, and without the flags off; over's files in place of base's
// when it has any.
TParsedArgs Overridden(const TParsedArgs& base, const TParsedArgs& over, const std::set<std::string>& off = {});

} // namespace lanternix::cli
