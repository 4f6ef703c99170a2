# cmake -DOUTPUT=file -DINPUTS=a|b|c -P Concatenate.cmake: joins files, each ending with a newline.
set(content "")
string(REPLACE "|" ";" inputs "${INPUTS}")
foreach(input IN LISTS inputs)
  file(READ ${input} part)
  string(APPEND content "${part}\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "${content}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
