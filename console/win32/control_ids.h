// The identifiers of the console's controls and commands, for the window procedures and for
// whoever drives the console from outside (a test tool, an accessibility tool): each control
// is also found by its class, its caption, and the label that comes right before it in the
// window order.
#pragma once

// The main window: its group boxes, labels and controls, in the window order.
#define IDC_LOG_TEXT_LABEL 100  // "Журнал:"
#define IDC_LOG_MEMO 101        // the journal
#define IDC_CONNECT_GB 110
#define IDC_INIT_BUTTON 111
#define IDC_DEVICE_LABEL 112
#define IDC_DEVICE_COMBOBOX 113
#define IDC_CONF_LABEL 114
#define IDC_CONF_FILENAME_EDIT 115
#define IDC_CONF_BROWSE_BUTTON 116
#define IDC_LOG_LABEL 117
#define IDC_LOG_FILENAME_EDIT 118
#define IDC_LOG_BROWSE_BUTTON 119
#define IDC_CALL_TEST_GB 130
#define IDC_PHONE_LABEL 131
#define IDC_PHONE_NUMBER_EDIT 132
#define IDC_DIAL_BUTTON 133
#define IDC_HUP_BUTTON 134
#define IDC_SP_VOLUME_LABEL 135
#define IDC_SP_VOLUME_TRACKBAR 136
#define IDC_MUTE_CHECKBOX 137
#define IDC_SMS_TEST_GB 150
#define IDC_SMS_REPORT_CHECK 151
#define IDC_SMS_LABEL 152
#define IDC_SMS_MEMO 153
#define IDC_SMS_COUNT_LABEL 154
#define IDC_SMS_SEND_BUTTON 155

// The menu "Окна" and its keys.
#define IDM_STORAGES 200  // Ctrl+M
#define IDM_TRAFFIC 201   // Ctrl+T
#define IDM_STATUS 202    // Ctrl+I
#define IDM_TERMINAL 203  // Ctrl+L

// The window "Память SMS".
#define IDC_STORAGE_LIST_LABEL 300
#define IDC_STORAGE_LIST 301
#define IDC_MESSAGE_LIST_LABEL 302
#define IDC_MESSAGE_LIST 303
#define IDC_MESSAGE_TEXT_LABEL 304
#define IDC_MESSAGE_TEXT 305
#define IDC_STORAGE_STATUS 306
#define IDC_READ_PROGRESS 307
#define IDC_STORAGE_CANCEL 308
#define IDC_STORAGE_REFRESH 309
#define IDC_STORAGE_DELETE 310
#define IDC_STORAGE_DELETE_REPORTS 311

// The window "Трафик линии".
#define IDC_TRAFFIC_PAUSE 400
#define IDC_TRAFFIC_FILTER_LABEL 401
#define IDC_TRAFFIC_FILTER 402
#define IDC_TRAFFIC_DIRECTION_LABEL 403
#define IDC_TRAFFIC_DIRECTION 404
#define IDC_TRAFFIC_FIND_LABEL 405
#define IDC_TRAFFIC_FIND 406
#define IDC_TRAFFIC_FIND_BUTTON 407
#define IDC_TRAFFIC_COPY 408
#define IDC_TRAFFIC_LIST_LABEL 409
#define IDC_TRAFFIC_LIST 410
#define IDC_TRAFFIC_STATE 411
#define IDM_TRAFFIC_FIND_FOCUS 420  // Ctrl+F
#define IDM_TRAFFIC_FIND_NEXT 421   // F3
#define IDM_TRAFFIC_PAUSE 422       // Ctrl+P
#define IDM_TRAFFIC_COPY 423        // Ctrl+C

// The window "Телефон и сеть": each value right after its label.
#define IDC_STATUS_FIRST_LABEL 500  // labels 500, 502, ... values 501, 503, ...
#define IDC_STATUS_SIGNAL_BAR 530
#define IDC_STATUS_STATE 531
#define IDC_STATUS_REFRESH 532

// The window "Терминал AT".
#define IDC_TERMINAL_DIALOGUE_LABEL 600
#define IDC_TERMINAL_DIALOGUE 601
#define IDC_TERMINAL_REINIT_TEXT 602
#define IDC_TERMINAL_REINIT_BUTTON 603
#define IDC_TERMINAL_COMMAND_LABEL 604
#define IDC_TERMINAL_COMMAND 605
#define IDC_TERMINAL_SEND 606
#define IDC_TERMINAL_STATE 607
#define IDC_TERMINAL_TIMEOUT_LABEL 608
#define IDC_TERMINAL_TIMEOUT 609
#define IDC_TERMINAL_TIMEOUT_SPIN 610
#define IDC_TERMINAL_TIMEOUT_UNIT 611
#define IDC_TERMINAL_CANCEL 612  // "Отмена", after "Отправить" in the window order

// Keys every window of the menu shares.
#define IDM_REFRESH 700  // F5
#define IDM_CANCEL 701   // Esc
#define IDM_DELETE 702   // Del
