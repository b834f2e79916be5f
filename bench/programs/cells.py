# Builds a table row of one million cells, in the language's linear form.
parts = []
for i in range(1, 1000001):
    parts.append("<td>" + str(i) + "</td>")
s = "".join(parts)
print(len(s))
