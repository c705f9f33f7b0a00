// Why a port cannot be opened, on Windows: the port opened once more as the driver opens it,
// or the server tried with Winsock (included first: windows.h alone brings the old winsock.h).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <cctype>

#include "phone.h"

namespace tarvo::cli {
namespace {

// "COMn" is \\.\COMn, which reaches COM10 and up too; other names are the device's own.
std::string DevicePath(const std::string &port) {
    if (port.size() > 3 && port.size() < 9 &&
        std::toupper(static_cast<unsigned char>(port[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(port[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(port[2])) == 'M' &&
        port.find_first_not_of("0123456789", 3) == std::string::npos) {
        return "\\\\.\\" + port;
    }
    return port;
}

// The system's words for an error, without the line end it adds.
std::string SystemMessage(DWORD error) {
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, text, sizeof text, nullptr);
    std::string message(text, n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(error) : message;
}

// Connects as the driver does, to say what went wrong.
std::string DiagnoseNetworkPort(const std::string &port) {
    std::string host;
    std::string service;
    if (!SplitNetworkPort(port, host, service)) {
        return "port " + port + ": not of the form rfc2217://HOST:PORT or tcp://HOST:PORT";
    }
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return "port " + port + ": no network";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        WSACleanup();
        return "port " + port + ": host " + host + " not found";
    }
    std::string reason = "port " + port +
                         ": the server closed the connection (in use by "
                         "another client, or no phone behind it)";
    for (addrinfo *at = found; at != nullptr; at = at->ai_next) {
        const SOCKET s = socket(at->ai_family, at->ai_socktype, at->ai_protocol);
        if (s == INVALID_SOCKET) continue;
        // Not blocking, so that the connection can be given 5 s, as the driver gives it.
        u_long nonBlocking = 1;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        int error = 0;
        if (connect(s, at->ai_addr, static_cast<int>(at->ai_addrlen)) != 0) {
            error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK) {
                fd_set writable;
                fd_set failed;
                FD_ZERO(&writable);
                FD_ZERO(&failed);
                FD_SET(s, &writable);
                FD_SET(s, &failed);
                timeval limit{5, 0};
                error = WSAETIMEDOUT;
                if (select(0, nullptr, &writable, &failed, &limit) > 0) {
                    int soError = 0;
                    int length = sizeof soError;
                    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&soError),
                               &length);
                    error = soError;
                }
            }
        }
        closesocket(s);
        if (error == 0) continue;
        if (error == WSAECONNREFUSED) {
            reason = "port " + port + ": connection refused (no server on that port)";
        } else if (error == WSAETIMEDOUT) {
            reason = "port " + port + ": no answer from " + host + " within 5 s";
        } else {
            reason = "port " + port + ": cannot connect: " + SystemMessage(error);
        }
    }
    freeaddrinfo(found);
    WSACleanup();
    return reason;
}

}  // namespace

std::string DiagnosePort(const std::string &port) {
    if (IsNetworkPort(port)) return DiagnoseNetworkPort(port);
    const std::string name = "port " + port;
    HANDLE handle = CreateFileA(DevicePath(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return name + " does not exist";
        }
        // A serial port that another program has open refuses every further open so.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
            return name + " is in use by another program";
        }
        return name + " cannot be opened: " + SystemMessage(error);
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    const bool serial = GetCommState(handle, &dcb) != 0;
    CloseHandle(handle);
    return serial ? name + " cannot be opened" : name + " is not a serial device";
}

bool PortMissing(const std::string &port) {
    // The system's name of the device, asked without opening it (a port just closed may not
    // take the driver's open at once).
    std::string device = DevicePath(port);
    if (device.starts_with("\\\\.\\")) device.erase(0, 4);
    char target[1024];
    if (QueryDosDeviceA(device.c_str(), target, sizeof target) != 0) return false;
    return GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace tarvo::cli
