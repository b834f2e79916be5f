# Builds a 1 MB string by appending 16 characters at a time, in the
# language's linear form (pieces joined once).
parts = []
for i in range(65536):
    parts.append("0123456789abcdef")
s = "".join(parts)
print(len(s))
