// The bandwidth tool's argument line: splitting, and the check that keeps lines away
// from the library that would end the program.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "CommonClasses/lumIperfArguments.h"
#include "process.h"

TEST(IperfArguments, SplitsAtRunsOfWhiteSpaceOnly) {
    struct Case {
        const char* line;
        QStringList words;
    };
    const Case cases[] = {
        {"-c 10.0.0.2 -N", {"-c", "10.0.0.2", "-N"}},
        {"-c    10.0.0.2\t-N", {"-c", "10.0.0.2", "-N"}},
        {"  -c\n10.0.0.2  ", {"-c", "10.0.0.2"}},
        {"-T \"two words\"", {"-T", "\"two", "words\""}},
        {"-T a\\ b", {"-T", "a\\", "b"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(splitIperfArguments(QString::fromUtf8(c.line)), c.words);
    }
}

TEST(IperfArguments, OnlyLinesTheLibraryParsesWithoutEndingTheProgramPass) {
    struct Case {
        const char* line;
        bool safe;
    };
    const Case cases[] = {
        {"-c 10.0.0.2 -N", true},
        {"-c10.0.0.2 -Nt5", true},
        {"-c 10.0.0.2 --time=5 --debug=2 --timestamps", true},
        {"-c 10.0.0.2 -T -h", true},  // -h is the title here
        {"-c 10.0.0.2 extra words", true},
        {"-c 10.0.0.2 -- -h", true},  // no options after "--"
        {"-N", true},                 // no role: the library reports that itself
        {"-c", false},
        {"-c 10.0.0.2 -t", false},
        {"-c 10.0.0.2 -h", false},
        {"-c 10.0.0.2 --help", false},
        {"-c 10.0.0.2 -v", false},
        {"-c 10.0.0.2 --version", false},
        {"-c 10.0.0.2 --vers", false},
        {"-c 10.0.0.2 --tim 5", false},  // abbreviations are not taken
        {"-c 10.0.0.2 --bogus", false},
        {"-c 10.0.0.2 -Nq", false},
        {"-c 10.0.0.2 -d7", false},  // -d takes no value in its short form
        {"-c 10.0.0.2 --udp=1", false},
        {"-c 10.0.0.2 --username me", false},  // asks for a password on the terminal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QStringList words = QStringList{"prog"} + splitIperfArguments(QString::fromUtf8(c.line));
        EXPECT_EQ(iperfArgumentsAreSafe(words), c.safe);
    }
}

namespace {

// A line with NUL characters inside: the whole literal but its terminator.
template <std::size_t N>
QString lineWithNul(const char (&text)[N]) {
    return QString::fromLatin1(text, N - 1);
}

}  // namespace

// The library reads each word only up to a NUL, so it would parse other words than
// the check saw: "-t\0" looks like -t with its value attached, yet the library takes
// the next word as the value and then meets -h, which ends the program.
TEST(IperfArguments, AWordHoldingANulIsRefused) {
    const QString lines[] = {
        lineWithNul("-c 127.0.0.1 -t\0 -T -h"),
        lineWithNul("-c 127.0.0.1 --json\0x"),
        lineWithNul("-c 127.0.0.1\0"),
    };
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        QString reason;
        EXPECT_FALSE(iperfArgumentsAreSafe(QStringList{"prog"} + splitIperfArguments(line), &reason));
        EXPECT_TRUE(reason.contains("NUL")) << reason.toStdString();
    }
}

// Every option of the table must be one the library knows: an option it does not
// know ends the program inside the library. The iperf3 program parses with the same
// library.
TEST(IperfArguments, EveryOptionOfTheTableIsKnownToTheLibrary) {
    if (!testsupport::have_program("iperf3")) GTEST_SKIP() << "iperf3 is not installed";
    const std::string closedPort = std::to_string(testsupport::free_tcp_port());
    for (const IperfOption& option : iperfOptions()) {
        std::vector<std::string> forms;
        if (option.longName) forms.push_back(std::string("--") + option.longName);
        if (option.shortName) forms.push_back(std::string("-") + option.shortName);
        for (const std::string& form : forms) {
            SCOPED_TRACE(form);
            std::vector<std::string> argv{"iperf3", form};
            if (option.value == IperfOptionValue::Required) argv.push_back(form == "--logfile" ? "/dev/null" : "1");
            for (const char* rest : {"-c", "127.0.0.1", "-p", closedPort.c_str(), "-k", "1"}) argv.push_back(rest);
            const auto result = testsupport::run_process(argv, 10000);
            EXPECT_EQ(result.output.find("unrecognized option"), std::string::npos) << result.output;
            EXPECT_EQ(result.output.find("invalid option"), std::string::npos) << result.output;
            EXPECT_EQ(result.output.find("requires an argument"), std::string::npos) << result.output;
        }
    }
}
