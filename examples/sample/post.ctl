The Example BBS
1
Statistics Robot
All
2:999/999.0
FROM
10
WRITERS.TXT
DELYES
POSTYES
msgbase
1 General chat
2 Sysops only
3 Modems and hardware
4 Software and shareware
5 Door games
6 Netmail help
7 For sale and wanted
8 Off topic
0
