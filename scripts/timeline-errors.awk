# The interval errors of a played macro, for scripts/figures-wine and
# scripts/figures-linux. Input: one time stamp (ms) a line, of the played
# events in order, from the first event of the first cycle to the first of
# the cycle after the last. Variables: d, c and u, the macro's delays, key
# codes and directions (1 down) separated by blanks; speed, its speed in
# percent; per_cycle=1 also lists each cycle's error.
#
# Where each event belongs on the timeline follows the engine: the delays
# scale by the speed, with what a division leaves carried to the next, and a
# release stays min(10 ms, its recorded distance) after its press, without
# moving the events after it.
BEGIN { n = split(d, delay, " "); split(c, code, " "); split(u, down, " ") }
{ t[NR] = $1 }
function sort(a, k,   i, j, x) {
    for (i = 2; i <= k; i++) { x = a[i]; for (j = i - 1; j > 0 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
}
function pct(a, k, p,   i) { i = int(p * (k - 1) + 0.5) + 1; return a[i] }
function abs(x) { return x < 0 ? -x : x }
function max(a, b) { return a > b ? a : b }
END {
    if (speed == "") speed = 100
    line = 0; due = 0; rec = 0; carry = 0
    for (e = 1; e <= NR; e++) {
        j = (e - 1) % n + 1
        if (e > 1) {
            p = (e - 2) % n + 1
            rec += delay[p]
            scaled = delay[p] * 100 + carry
            line += int(scaled / speed); carry = scaled % speed
            due = max(due, line)
            k = code[j]
            if (!down[j] && pressed[k]) due = max(due, pdue[k] + (rec - prec[k] < 10 ? rec - prec[k] : 10))
        }
        at[e] = due
        pdue[code[j]] = due; prec[code[j]] = rec; pressed[code[j]] = down[j]
    }
    k = 0; z = 0
    for (i = 1; i < NR; i++) {
        want = at[i + 1] - at[i]
        gap = t[i + 1] - t[i]
        err[++k] = abs(gap - want)
        sum += gap - want
        if (want == 0) zero[++z] = gap
    }
    sort(err, k)
    printf "interval error (ms):   median %d, 95th percentile %d, largest %d over %d intervals; mean signed %+.1f\n",
           pct(err, k, 0.5), pct(err, k, 0.95), err[k], k, sum / k
    sort(zero, z)
    printf "gaps of 0 ms events:   median %d, 95th percentile %d, largest %d ms over %d gaps\n",
           pct(zero, z, 0.5), pct(zero, z, 0.95), zero[z], z
    m = 0; cabs = 0
    for (cy = 0; (cy + 1) * n + 1 <= NR; cy++) {
        e = t[(cy + 1) * n + 1] - t[cy * n + 1] - (at[(cy + 1) * n + 1] - at[cy * n + 1])
        cyc[++m] = e; cabs += abs(e)
    }
    # Trend: the least-squares slope of the cycle error over the cycles, and
    # where the first cycle starts against where the last one does.
    sx = sy = sxx = sxy = 0
    for (i = 1; i <= m; i++) { sx += i; sy += cyc[i]; sxx += i * i; sxy += i * cyc[i] }
    slope = m > 1 ? (m * sxy - sx * sy) / (m * sxx - sx * sx) : 0
    printf "cycle length error:    %d ms a cycle at this speed; mean absolute %.1f ms over %d cycles, trend %+.2f ms a cycle\n",
           at[n + 1] - at[1], cabs / m, m, slope
    drift = t[m * n + 1] - t[1] - (at[m * n + 1] - at[1])
    printf "                       the cycle %d starts %+d ms from its place on the timeline of the first\n", m + 1, drift
    if (per_cycle) {
        printf "                       per cycle:"
        for (i = 1; i <= m; i++) printf " %+d", cyc[i]
        printf "\n"
    }
}
