# cmake -DIN=<file> -DOUT=<file> -P crlf.cmake: a copy of a text file with CRLF
# line ends, as the package's texts ship; the sources keep LF.
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
