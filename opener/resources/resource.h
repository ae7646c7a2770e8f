// Resource ids of the opener (string table language 1033, window icon).
// Shared by the resource script and the C++ sources: plain #defines only.
#pragma once

#define IDI_OPENER 2

#define IDS_CLASS_MAIN 101
#define IDS_RETRY 105
#define IDS_CONTACT_SUPPORT 107
#define IDS_UNKNOWN_ERROR 502
#define IDS_JOIN_FROM_BROWSER 505
#define IDS_INSTALLING 506
#define IDS_DO_NOT_CLOSE 507
#define IDS_NETWORK_FAILED 508
#define IDS_CHECK_NETWORK 509
#define IDS_YES 512
#define IDS_NO 513
#define IDS_LEAVE_QUESTION 514
#define IDS_DISK_FULL 515
#define IDS_FREE_STORAGE 516
#define IDS_CLASS_LEAVE 517
#define IDS_GET_SUPPORT 519
#define IDS_TLS_REQUIRED 520
#define IDS_TLS_ADVICE 521
#define IDS_INTERNET_OPTIONS 522
// The accessible name of the leave window, which shows no caption text.
#define IDS_ACCESSIBLE_NAME 523
