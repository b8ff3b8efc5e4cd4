# cmake -P crlf.cmake INPUT OUTPUT: copies a text file with its lines ended in CR LF.
set(input ${CMAKE_ARGV3})
set(output ${CMAKE_ARGV4})
file(READ ${input} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${output} "${text}")
