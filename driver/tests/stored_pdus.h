// Stored PDUs that the driver tests put into the simulated phone, one field per line.
#pragma once

// SMS-DELIVER from 123, text "hello", behind the service centre 123.
inline constexpr char kDeliverPdu[] =
    "039121F3"  // service centre: 3 octets, international, 123
    "04"        // first octet: SMS-DELIVER
    "039121F3"  // originator: 3 digits, international, 123
    "00"
    "00"              // PID, DCS 7-bit
    "21106121000000"  // service-centre time stamp
    "05"
    "E8329BFD06";  // 5 characters: hello

// SMS-STATUS-REPORT for message reference 42 to 123, delivered.
inline constexpr char kStatusReportPdu[] =
    "00"              // no service centre
    "06"              // first octet: SMS-STATUS-REPORT
    "2A"              // message reference 42
    "038121F3"        // recipient: 3 digits, 123
    "21106121000000"  // service-centre time stamp
    "21106121000500"  // discharge time
    "00";             // status: delivered
