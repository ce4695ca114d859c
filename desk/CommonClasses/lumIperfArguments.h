#ifndef LUMIPERFARGUMENTS_H
#define LUMIPERFARGUMENTS_H

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

// The bandwidth tool's argument line, as the iperf library is given it.
//
// The library parses its arguments with getopt and ends the whole process on an
// option it does not know, on a missing option value, and on -h or -v. The desk
// program must survive any line, so every word is checked here against the options
// the library documents before the line is handed over.

// Splits a line at runs of white space (blanks, tabs, line ends); quotes and
// backslashes have no special meaning.
QStringList splitIperfArguments(const QString& line);

enum class IperfOptionValue { None, Required, OptionalAttached };

struct IperfOption {
    const char* longName;  // without the leading "--"; nullptr for short-only options
    char shortName;        // 0 for long-only options
    IperfOptionValue value;
};

// Every option of the library's client and server that parses without ending the
// process (so neither -h nor -v, nor --username, which asks for a password on the
// terminal).
const std::vector<IperfOption>& iperfOptions();

// True when the library would parse words (the program name first) without ending
// the process. Long options must be spelled out in full: the library would take an
// abbreviation that is ambiguous in its own table as a fatal error. A word holding a
// NUL character is refused: the library would read it only up to the NUL. On false,
// reason says which word failed.
bool iperfArgumentsAreSafe(const QStringList& words, QString* reason = nullptr);

// An argv array over UTF-8 copies of the words; lives as long as the library may
// look at it.
class IperfArgumentVector {
public:
    explicit IperfArgumentVector(const QStringList& words);
    int count() const { return static_cast<int>(mPointers.size()) - 1; }
    char** data() { return mPointers.data(); }

private:
    std::vector<std::string> mWords;
    std::vector<char*> mPointers;  // ends with a null pointer, like a program's argv
};

#endif  // LUMIPERFARGUMENTS_H
