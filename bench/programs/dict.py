# 1,000,000 inserts into a dict, then 1,000,000 lookups.
N = 1000000
d = {}
for i in range(N):
    d["k" + str(i)] = i
total = 0
for i in range(N):
    total += d["k" + str(i)]
print(len(d), total)
