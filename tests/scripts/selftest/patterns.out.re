process [0-9]+ started
second (line|row)
