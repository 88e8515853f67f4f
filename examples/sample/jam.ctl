The Example BBS
general FIDO.GENERAL
Statistics Robot
All
2:999/999.0
FROM
10
WRITERS.TXT
DELNO
POSTNO
jam
general FIDO.GENERAL
sysops SYSOPS.ONLY
local
