/* Ids of the driver's localised strings; shared by the resource scripts and the code. */
#ifndef OVDB_RESIDS_H
#define OVDB_RESIDS_H

#define IDS_DATABASE_TYPE 1
#define IDS_NO_PROGID 9
#define IDS_PROGID_PROPERTY 10
#define IDS_CANNOT_CREATE 11
#define IDS_CONNECTION_TAB 12
#define IDS_CONNECTION_PROMPT 13

#endif
