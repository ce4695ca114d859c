#pragma once
// A local Python HTTP(S) server with a fixed answer, for one test.
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "iperf_server.h"
#include "process.h"
#include "temp_dir.h"

namespace desktest {

class HttpServer {
public:
    // status 0: accept requests and never answer. With tls, the server presents a
    // certificate for 127.0.0.1 made for this test (certificatePath()).
    HttpServer(int status, const std::string& body, bool tls = false) {
        dir_.write("body", body);
        std::vector<std::string> argv{"python3",
                                      testsupport::source_dir() + "/tests/desk/network/http_test_server.py",
                                      "0",
                                      std::to_string(status),
                                      dir_.file("body"),
                                      dir_.file("requests")};
        if (tls) {
            const auto made =
                testsupport::run_process({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                          "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                          dir_.file("key.pem"), "-out", dir_.file("cert.pem")},
                                         120000);
            certificate_ok_ = made.exit_code == 0;
            argv.push_back(dir_.file("cert.pem"));
            argv.push_back(dir_.file("key.pem"));
        }
        process_ = std::make_unique<testsupport::BackgroundProcess>(argv, dir_.file("server.log"));
        // Python starts in well under a second, but takes several on a busy machine. It binds a
        // port of the system's choice and names it once it listens.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (dir_.read("requests.port").empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string told = dir_.read("requests.port");
        port_ = told.empty() ? 0 : static_cast<uint16_t>(std::stoi(told));
    }

    bool ready() const { return port_ != 0 && tcpPortListening(port_) && certificate_ok_; }
    uint16_t port() const { return port_; }
    std::string base(const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }
    std::string certificatePath() const { return dir_.file("cert.pem"); }

    // Every request seen so far.
    QList<QJsonObject> requests() const {
        QList<QJsonObject> out;
        std::istringstream lines(dir_.read("requests"));
        std::string line;
        while (std::getline(lines, line)) out.append(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return out;
    }

private:
    uint16_t port_ = 0;
    testsupport::TempDir dir_;
    bool certificate_ok_ = true;
    std::unique_ptr<testsupport::BackgroundProcess> process_;
};

}  // namespace desktest
