// The editing pages of tags (/edit/tag/) and of person and organisation
// synonyms (/edit/fio/, /edit/org/): lists load from the page's own path,
// a click chooses an item, the buttons send the page's actions. Installed
// as edit_feats_tag.js, edit_feats_fio.js and edit_feats_org.js.
(function ($) {
  'use strict';
  var here = location.pathname;
  var kind = /\/edit\/(tag|fio|org)\/$/.exec(here);
  kind = kind ? kind[1] : '';
  var base = (function () {
    var s = document.currentScript && document.currentScript.src;
    var m = s ? /^[a-z]+:\/\/[^\/]+(\/.*?)html\/edit_feats_[a-z]+\.js(\?.*)?$/i.exec(s) : null;
    return m ? m[1] : '/';
  }());

  function status(text, bad) {
    var st = $('#edit-status');
    if (!st.length) st = $('<div id="edit-status"></div>').insertBefore($('.edit-block').first());
    st.text(text).toggleClass('edit-bad', !!bad);
  }

  // Runs an action; the answer "OK" reloads the lists, any other is shown.
  function act(params, after) {
    if (kind !== 'tag') params.ft = kind;
    $.get(here, params, function (text) {
      text = $.trim(text);
      if (text === 'OK' || text === '') {
        status('Готово: ' + params.action);
        if (after) after();
      } else {
        status($('<div>').html(text).text(), true);
      }
    }, 'text').fail(function (xhr) { status('Сервер ответил ' + xhr.status, true); });
  }

  function load(box, params) {
    if (kind !== 'tag') params.ft = kind;
    $.get(here, params, function (html) { $(box).html(html); }, 'text');
  }

  // A click on a list row makes it the list's chosen item.
  function choosable(box, attr, then) {
    $(document).on('click', box + ' td[' + attr + ']', function () {
      $(box).find('td.edit-sel').removeClass('edit-sel');
      $(this).addClass('edit-sel');
      $(box).attr('sel_item', $(this).attr(attr));
      if (then) then($(this).attr(attr));
    });
  }

  function tagPage() {
    var chosen = '';
    var reload = function () { load('#feat-list-index', { get_list: '1', mask: $('#name-find').val() }); };
    var choose = function (name) {
      chosen = name || '';
      $('#name').val(chosen);
      $('#edit-btn, #del-btn, #save-btn, #edit_data').prop('disabled', !chosen);
      if (!chosen) { $('#edit_data').val(''); return; }
      $.get(here, { get_data: chosen }, function (t) { $('#edit_data').val($.trim(t)); }, 'text');
    };
    choosable('#feat-list-index', 'item', choose);
    $('#name-find').on('keyup', reload);
    $('#add-btn').on('click', function () {
      act({ action: 'add', name: $('#name').val() }, reload);
    });
    $('#edit-btn').on('click', function () {
      act({ action: 'edit', name: chosen, new: $('#name').val() }, function () { choose(''); reload(); });
    });
    $('#del-btn').on('click', function () {
      act({ action: 'del', name: chosen }, function () { choose(''); reload(); });
    });
    $('#save-btn').on('click', function () {
      act({ action: 'save', name: chosen, data: $('#edit_data').val() });
    });
    reload();
  }

  function synPage() {
    var lists = function () {
      load('.feat-syn-win', { get_feat_syn_list: '1' });
      load('.feat-dic-minus', { get_feat_dic_minus: '1' });
      var find = $('#' + kind + '-dic-find').val();
      if (find) load('.dic-feat-find', { dic_list: find });
    };
    choosable('.feat-syn-win', 'etalon');
    choosable('.feat-dic-minus', 'item');
    choosable('.dic-feat-find', 'etalon', function (v) { $('#add-conc-name').val(v); });
    $(document).on('click', '#feat-list-index td', function () {
      $('#add-te-name').val($.trim($(this).text()));
    });
    $('#' + kind + '-dic-find').on('keyup', function () {
      load('.dic-feat-find', { dic_list: $(this).val() });
    });
    $('#feat-edit-find').on('keyup', function () {
      $.get(base, { feat_list: $(this).val(), feat_type: $('#feat_type').val(), show: 'htm1' },
        function (html) { $('#feat-list-index').html(html); }, 'text');
    });
    $('#edit-feat-add-btn').on('click', function () {
      act({ action: 'add-plus', te_name: $('#add-te-name').val(),
        conc_name: $('#add-conc-name').val(), mask: $('#add-mask-name').val() || '' }, lists);
    });
    $('#edit-feat-del-btn').on('click', function () {
      act({ action: 'add-minus', te_name: $('#add-te-name').val() }, lists);
    });
    $('#edit-feat-del-dicplus').on('click', function () {
      act({ action: 'del-dic-plus', item: $('.dic-feat-find').attr('sel_item') }, lists);
    });
    $('#edit-feat-del-syn').on('click', function () {
      act({ action: 'del-syn', item: $('.feat-syn-win').attr('sel_item') }, lists);
    });
    $('#edit-feat-del-dicminus').on('click', function () {
      act({ action: 'del-dic-minus', item: $('.feat-dic-minus').attr('sel_item') }, lists);
    });
    lists();
  }

  $(function () {
    if (kind === 'tag') tagPage();
    else if (kind) synPage();
  });
}(jQuery));
